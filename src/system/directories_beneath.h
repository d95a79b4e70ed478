#pragma once

#include "system/directories.h"
#include "system/unique_fd.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

/// The directories below one fixed directory (the root), opened one component at a time without
/// following a link, and made where missing when asked to: nothing written through them can land
/// outside the root. The root itself is followed, being the system's own. What was opened stays
/// open, up to a bound, as a tree of descriptors: one object serves a whole run, and every
/// application's entries meet the same directories again.
class DirectoriesBeneath
{
public:
    /// For the tree below `root`, an absolute path in clean form.
    explicit DirectoriesBeneath(QByteArray root);
    ~DirectoriesBeneath();
    DirectoriesBeneath(const DirectoriesBeneath &) = delete;
    DirectoriesBeneath &operator=(const DirectoriesBeneath &) = delete;

    /// The outcome of open().
    struct Opened {
        int fd = -1;             ///< the directory; valid until the next call or this object's end
        int error = 0;           ///< why not, when fd is -1 (ENOENT: missing and not made)
        QByteArray blocker = {}; ///< the path of the symbolic link in the way, when there is one
        int nearest = -1;   ///< when fd is -1, the deepest directory on the way that was opened
        bool fresh = false; ///< made by this tree, so nothing but what this run put there is in it
    };

    /// Opens the directory `path.left(length)`, which is the root or lies below it; with `make`,
    /// creates what is missing, the root and the directories above it included
    /// (kSystemDirectoryMode less the umask), marking each as this program's as it is made.
    Opened open(const QByteArray &path, PathIndex length, bool make);

    /// The root, as given.
    const QByteArray &root() const { return m_root; }

private:
    struct Node;

    Opened openBelow(const QByteArray &path, PathIndex length, bool make);
    Node *child(Node *parent, const QByteArray &path, PathIndex start, PathIndex end, bool make,
                int &error);
    void prune();

    QByteArray m_root;
    std::unique_ptr<Node> m_top; // the root, once opened
    Node *m_current = nullptr;   // the directory the last call gave
    int m_open = 0;              // descriptors held in the tree
    std::uint64_t m_clock = 0;   // counts the calls, to tell which directories are used least
    int m_bound;
    // The last failure, so that the entries of a directory that cannot be had cost no call each.
    QByteArray m_failedPath;
    Opened m_failure;
    bool m_failureMade = false;
};
