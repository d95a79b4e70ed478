#include "system/fd_path.h"

#include <cstring>

FdPath::FdPath(int dirFd, const char *name)
{
    static constexpr char kPrefix[] = "/proc/self/fd/";
    const size_t length = name ? std::strlen(name) : 0;
    if (dirFd < 0 || length > NAME_MAX)
        return;
    char *out = m_text;
    std::memcpy(out, kPrefix, sizeof kPrefix - 1);
    out += sizeof kPrefix - 1;
    // The descriptor's digits, written backwards and then turned round.
    unsigned value = unsigned(dirFd);
    char *digits = out;
    do {
        *out++ = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (char *low = digits, *high = out - 1; low < high; ++low, --high) {
        const char kept = *low;
        *low = *high;
        *high = kept;
    }
    if (name) {
        *out++ = '/';
        std::memcpy(out, name, length);
        out += length;
    }
    *out = '\0';
    m_valid = true;
}
