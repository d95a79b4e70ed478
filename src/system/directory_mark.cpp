#include "system/directory_mark.h"

#include "system/place_look.h"

#include <QByteArray>
#include <sys/xattr.h>

namespace
{

// What the mark holds; only its presence counts.
constexpr char kMarkValue[] = "made for links";

/// The link `name` of `dirFd` as a path that resolves the directory through /proc and not the
/// link itself.
QByteArray throughProc(int dirFd, const char *name)
{
    return "/proc/self/fd/" + QByteArray::number(dirFd) + '/' + name;
}

} // namespace

void markOwnDirectory(int fd)
{
    // Without the mark the directory only stays when empty, as a package's would.
    (void)::fsetxattr(fd, kOwnDirectoryMark, kMarkValue, sizeof kMarkValue - 1, 0);
}

void markOwnLink(int dirFd, const char *name)
{
    (void)::lsetxattr(throughProc(dirFd, name).constData(), kOwnDirectoryMark, kMarkValue,
                      sizeof kMarkValue - 1, 0);
}

bool isMarkedLink(int dirFd, const char *name)
{
    return ::lgetxattr(throughProc(dirFd, name).constData(), kOwnDirectoryMark, nullptr, 0) >= 0;
}

bool isOwnDirectory(int fd)
{
    return ::fgetxattr(fd, kOwnDirectoryMark, nullptr, 0) >= 0;
}

bool isRemovableOwnDirectory(int fd)
{
    return isOwnDirectory(fd) && directoryForbids(fd, false) == 0 && !isMountRoot(fd);
}
