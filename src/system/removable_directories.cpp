// Whether an empty directory of this program's may go.
//
// The mark says the program made the directory; what it says nothing about is whether something
// else has claimed it since: a package that now ships it, an administrator who mounted something
// there or pinned it or its holder with chattr. Each of those keeps it. A package is asked about
// by the path dpkg would list, which is not always the path walked: a target directory may be a
// link, and on a merged-/usr system dpkg lists /lib/... for what lives in /usr/lib/....

#include "system/removable_directories.h"

#include "system/directories.h"
#include "system/directory_mark.h"
#include "system/place_look.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// Every name to ask dpkg about for the directories below `targetDirs`.
QList<QByteArray> packagedRootsFor(const QList<QByteArray> &targetDirs)
{
    QList<QByteArray> roots;
    for (const QByteArray &dir : targetDirs) {
        for (const QByteArray &name : QList<QByteArray>{dir, realPathOr(dir)})
            if (!roots.contains(name))
                roots.append(name);
        for (const QByteArray &alias : mergedUsrAliasesOf(realPathOr(dir)))
            if (!roots.contains(alias))
                roots.append(alias);
    }
    return roots;
}

/// The path the open directory `fd` has now, every link resolved; `fallback` if it cannot be told.
QByteArray realPathOf(int fd, const QByteArray &fallback)
{
    char buffer[PATH_MAX];
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(handle.constData(), buffer, sizeof buffer);
    if (size <= 0 || size == ssize_t(sizeof buffer) || buffer[0] != '/')
        return realPathOr(fallback);
    return QByteArray(buffer, int(size));
}

} // namespace

QList<QByteArray> mergedUsrAliasesOf(const QByteArray &path)
{
    QList<QByteArray> aliases;
    for (const char *top : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const QByteArray under = QByteArray("/usr/") + top;
        if (!liesBelow(path, under))
            continue;
        const QByteArray alias = QByteArray("/") + top;
        struct stat link {
        };
        if (::lstat(alias.constData(), &link) == 0 && S_ISLNK(link.st_mode) &&
            realPathOr(alias) == under)
            aliases.append(alias + path.mid(under.size()));
    }
    return aliases;
}

RemovableDirectories::RemovableDirectories(const QList<QByteArray> &targetDirs)
    : m_packaged(packagedRootsFor(targetDirs))
{
}

bool RemovableDirectories::mayGo(int holderFd, int fd, const QByteArray &path)
{
    if (!isRemovableOwnDirectory(fd) || directoryForbids(holderFd, false) != 0)
        return false;
    struct stat own {
    };
    struct stat holder {
    };
    if (::fstat(fd, &own) != 0 || ::fstat(holderFd, &holder) != 0 || own.st_dev != holder.st_dev)
        return false; // another file system's root: a mount point, whatever statx said
    if (m_packaged.contains(path))
        return false;
    const QByteArray real = realPathOf(fd, path);
    if (real != path && m_packaged.contains(real))
        return false;
    for (const QByteArray &alias : mergedUsrAliasesOf(real))
        if (m_packaged.contains(alias))
            return false;
    return true;
}
