#pragma once

#include "system/directories.h"
#include "system/unique_fd.h"

#include <QByteArray>
#include <QHash>
#include <unordered_map>
#include <vector>

/// The directories below one fixed directory (the root), opened one component at a time without
/// following a link, and made where missing when asked to: nothing written through them can land
/// outside the root. The root itself is followed, being the system's own. The path last asked for
/// stays open, and the directories left recently stay open too, up to a bound: one object serves
/// a whole run, and every application's entries meet the same directories again.
class DirectoriesBeneath
{
public:
    /// For the tree below `root`, an absolute path in clean form.
    explicit DirectoriesBeneath(QByteArray root);

    /// The outcome of open().
    struct Opened {
        int fd = -1;             ///< the directory; valid until the next call or this object's end
        int error = 0;           ///< why not, when fd is -1 (ENOENT: missing and not made)
        QByteArray blocker = {}; ///< the path of the symbolic link in the way, when there is one
        int nearest = -1; ///< when fd is -1, the deepest directory on the way that was opened
    };

    /// Opens the directory `path.left(length)`, which is the root or lies below it; with `make`,
    /// creates what is missing (mode 0777 less the umask).
    Opened open(const QByteArray &path, PathIndex length, bool make);

    /// The root, as given.
    const QByteArray &root() const { return m_root; }

private:
    struct Level {
        PathIndex end; ///< where this directory's path ends in m_path
        UniqueFd fd;
    };
    struct Recent {
        UniqueFd fd;
        quint64 lastUse;
    };

    Opened openBelow(const QByteArray &path, PathIndex length, bool make);
    void leaveLevel();
    UniqueFd openComponent(int parent, const QByteArray &path, const char *name, bool make);

    QByteArray m_root;
    QByteArray m_path;           // the path the levels stand for
    std::vector<Level> m_levels; // the root first, each level one component deeper
    struct PathHash {
        size_t operator()(const QByteArray &path) const { return qHash(path); }
    };
    std::unordered_map<QByteArray, Recent, PathHash> m_recent; // directories left, still open
    quint64 m_clock = 0;
    int m_recentBound;
    // The last failure, so that the entries of a directory that cannot be had cost no call each.
    QByteArray m_failedPath;
    Opened m_failure;
    bool m_failureMade = false;
};
