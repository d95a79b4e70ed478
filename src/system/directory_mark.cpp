#include "system/directory_mark.h"

#include "system/fd_path.h"
#include "system/place_look.h"

#include <QByteArray>
#include <sys/xattr.h>

namespace
{

// What the mark holds; only its presence counts.
constexpr char kMarkValue[] = "made for links";

} // namespace

void markOwnDirectory(int fd)
{
    // Without the mark the directory only stays when empty, as a package's would.
    (void)::fsetxattr(fd, kOwnDirectoryMark, kMarkValue, sizeof kMarkValue - 1, 0);
}

void markOwnLink(int dirFd, const char *name)
{
    const FdPath path(dirFd, name);
    if (path.get())
        (void)::lsetxattr(path.get(), kOwnDirectoryMark, kMarkValue, sizeof kMarkValue - 1, 0);
}

bool isMarkedLink(int dirFd, const char *name)
{
    const FdPath path(dirFd, name);
    return path.get() && ::lgetxattr(path.get(), kOwnDirectoryMark, nullptr, 0) >= 0;
}

bool isOwnDirectory(int fd)
{
    return ::fgetxattr(fd, kOwnDirectoryMark, nullptr, 0) >= 0;
}

bool isRemovableOwnDirectory(int fd)
{
    return isOwnDirectory(fd) && directoryForbids(fd, false) == 0 && !isMountRoot(fd);
}
