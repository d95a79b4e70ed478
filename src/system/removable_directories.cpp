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

#include <sys/stat.h>

namespace
{

/// The directories of /usr that "/" holds as links to them on a merged-/usr system, each with the
/// name of its link.
QList<std::pair<QByteArray, QByteArray>> mergedUsrDirectories()
{
    QList<std::pair<QByteArray, QByteArray>> merged;
    for (const char *top : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const QByteArray alias = QByteArray("/") + top;
        const QByteArray under = QByteArray("/usr/") + top;
        struct stat link {
        };
        if (::lstat(alias.constData(), &link) == 0 && S_ISLNK(link.st_mode) &&
            realPathOr(alias) == under)
            merged.append({under, alias});
    }
    return merged;
}

/// The other names a package may list for the real path `path`: for /usr/lib/X, /lib/X when
/// /lib is the link to usr/lib (and so for the other `merged` directories); none elsewhere.
QList<QByteArray> aliasesOf(const QByteArray &path,
                            const QList<std::pair<QByteArray, QByteArray>> &merged)
{
    QList<QByteArray> aliases;
    for (const auto &[under, alias] : merged)
        if (liesBelow(path, under))
            aliases.append(alias + path.mid(under.size()));
    return aliases;
}

/// Every name dpkg may list for the directories below `targetDirs`.
QList<QByteArray> packagedRootsFor(const QList<QByteArray> &targetDirs,
                                   const QList<std::pair<QByteArray, QByteArray>> &merged)
{
    QList<QByteArray> roots;
    const auto add = [&roots](const QByteArray &root) {
        if (!roots.contains(root))
            roots.append(root);
    };
    for (const QByteArray &dir : targetDirs) {
        const QByteArray real = realPathOr(dir);
        add(dir);
        add(real);
        for (const QByteArray &alias : aliasesOf(real, merged))
            add(alias);
    }
    return roots;
}

/// The directories above `roots`, "/" left out: where the way to a target directory may have
/// been made, and a package may ship it since.
QList<QByteArray> directoriesAbove(const QList<QByteArray> &roots)
{
    QList<QByteArray> above;
    for (const QByteArray &root : roots)
        for (auto slash = root.lastIndexOf('/'); slash > 0;
             slash = root.lastIndexOf('/', slash - 1))
            if (!above.contains(root.left(slash)))
                above.append(root.left(slash));
    return above;
}

/// What dpkg is asked about for the directories at, below and above `targetDirs`.
PackagedPaths packagedPathsFor(const QList<QByteArray> &targetDirs,
                               const QList<std::pair<QByteArray, QByteArray>> &merged)
{
    const QList<QByteArray> roots = packagedRootsFor(targetDirs, merged);
    return PackagedPaths(roots, directoriesAbove(roots));
}

} // namespace

RemovableDirectories::RemovableDirectories(const QList<QByteArray> &targetDirs)
    : m_merged(mergedUsrDirectories()), m_packaged(packagedPathsFor(targetDirs, m_merged))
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
    for (const QByteArray &alias : aliasesOf(real, m_merged))
        if (m_packaged.contains(alias))
            return false;
    return true;
}
