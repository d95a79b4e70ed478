// A closed standard stream's number is the first that open() hands out: what the run then
// writes to the stream (a preview's lines, the log) would land in the file or pipe that took it,
// a lock file or a child's input, and a preview's lost lines would pass unseen.

#include "run/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void holdClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number, which is this one: those below it are open by now.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd)
            ::close(held);
    }
}
