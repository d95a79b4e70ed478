// Reading a link's place: one readlinkat says what stands there, without following anything.
// The dangling test is the one look that follows a link, only to learn that it leads nowhere.

#include "system/place_look.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PlaceLook lookAtLinkPlace(int dirFd, const char *name)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    if (size >= 0)
        return {PlaceKind::Link, QByteArray(buffer, static_cast<PathIndex>(size)), 0};
    const int error = errno;
    switch (error) {
    case ENOENT:
        return {PlaceKind::Empty, {}, 0};
    case EINVAL:
        return {PlaceKind::NotALink, {}, 0};
    default: // ENAMETOOLONG, EACCES, EIO: nothing can be linked there either
        return {PlaceKind::Unreadable, {}, error};
    }
}

bool isDanglingLink(int dirFd, const char *name)
{
    struct stat target {
    };
    if (::fstatat(dirFd, name, &target, 0) == 0)
        return false;
    const int error = errno;
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}
