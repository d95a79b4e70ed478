// Reading a link's place: one readlinkat says what stands there, without following anything.
// The dangling test is the one look that follows a link, only to learn that it leads nowhere.

#include "system/place_look.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

PlaceLook lookAtLinkPlace(int dirFd, const char *name, const QByteArray *likely)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    // A run that changes nothing finds what it looks for at almost every place: no copy then.
    if (size >= 0 && likely && likely->size() == size &&
        std::memcmp(likely->constData(), buffer, size_t(size)) == 0)
        return {PlaceKind::Link, *likely, 0};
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

int directoryForbids(int dirFd, bool creating)
{
    int flags = 0;
    if (::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) != 0)
        return 0; // a file system without such flags forbids nothing of the kind
    const int forbidding = creating ? FS_IMMUTABLE_FL : (FS_IMMUTABLE_FL | FS_APPEND_FL);
    return (flags & forbidding) != 0 ? EPERM : 0;
}

namespace
{

bool isMountRootIn(const struct statx &status)
{
    return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

} // namespace

bool isMountRoot(int fd)
{
    struct statx status {
    };
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 && isMountRootIn(status);
}

bool isAnotherMount(int fd, dev_t device)
{
    struct statx status {
    };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) != 0)
        return false;
    // The device alone misses a bind mount on the system's own file system.
    return makedev(status.stx_dev_major, status.stx_dev_minor) != device || isMountRootIn(status);
}

bool leadsNowhere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

PlacePredicate stillTheLinkJudged(const QByteArray &content, bool dead)
{
    return [&content, dead](int dirFd, const char *name) {
        const PlaceLook now = lookAtLinkPlace(dirFd, name);
        return now.kind == PlaceKind::Link && now.content == content &&
               (!dead || isDanglingLink(dirFd, name));
    };
}

bool isDanglingLink(int dirFd, const char *name)
{
    struct stat target {
    };
    return ::fstatat(dirFd, name, &target, 0) != 0 && leadsNowhere(errno);
}

bool leadsToSameFile(const QByteArray &path, int dirFd, const char *name)
{
    struct stat entry {
    };
    struct stat target {
    };
    return dirFd >= 0 && ::stat(path.constData(), &entry) == 0 &&
           ::fstatat(dirFd, name, &target, 0) == 0 && entry.st_dev == target.st_dev &&
           entry.st_ino == target.st_ino;
}

bool leadsToDirectory(int dirFd, const char *name)
{
    struct stat target {
    };
    return ::fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
}
