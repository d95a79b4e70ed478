#pragma once

#include "system/packaged_paths.h"

#include <QByteArray>
#include <QList>
#include <utility>

/// The one rule for whether an empty directory of this program's may go, kept for a whole run so
/// that dpkg is asked at most once: wherever the program removes a directory, it asks here.
class RemovableDirectories
{
public:
    /// For directories at, below or above `targetDirs` (absolute, clean), the link plan's
    /// targets.
    explicit RemovableDirectories(const QList<QByteArray> &targetDirs);

    /// True when the directory `fd`, reached as `path` from the directory `holderFd` that holds
    /// it, may be removed once empty: it carries the mark, it is no mount point and lies on its
    /// holder's file system, neither it nor its holder is pinned immutable or append-only, and no
    /// installed package ships it, by its real path or by the one dpkg lists under merged /usr.
    bool mayGo(int holderFd, int fd, const QByteArray &path);
    /// What dpkg says its packages ship, asked once per run, for links as for directories.
    PackagedPaths &packages() { return m_packaged; }

private:
    /// The merged directories of this system: "/usr/lib" and "/lib", say, for each.
    QList<std::pair<QByteArray, QByteArray>> m_merged;
    PackagedPaths m_packaged;
};
