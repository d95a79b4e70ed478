// Preloaded into the program alone by bench/run: at its exit, writes its own peak resident size in
// KiB (getrusage's RUSAGE_SELF, which leaves out the commands it starts) to the file that
// ENTRYLINKER_BENCH_OWN_PEAK names. It takes itself out of the environment at once, before the
// program reads it, so that the commands the program starts neither load it nor write the file.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

char peakFile[4096];

__attribute__((constructor)) void takeOutOfTheEnvironment()
{
    const char *name = std::getenv("ENTRYLINKER_BENCH_OWN_PEAK");
    if (name && std::strlen(name) < sizeof peakFile)
        std::strcpy(peakFile, name);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("ENTRYLINKER_BENCH_OWN_PEAK");
}

__attribute__((destructor)) void writeOwnPeak()
{
    rusage usage{};
    if (!peakFile[0] || ::getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", usage.ru_maxrss);
    const int fd = ::open(peakFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text, size_t(length)) == length;
    ::close(fd);
    if (!written) // bench/run reads a missing file as no figure
        ::unlink(peakFile);
}

} // namespace
