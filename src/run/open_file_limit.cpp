/*
 * Raises the descriptor limit where there is room; if either call fails, the old limit stays.
 */
#include "run/open_file_limit.h"

#include <sys/resource.h>

void raiseOpenFileLimit()
{
    struct rlimit limit {
    };
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}
