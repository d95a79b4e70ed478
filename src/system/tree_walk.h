#pragma once

#include "system/unique_fd.h"

#include <QByteArray>
#include <functional>

/// One entry the walk hands over.
struct TreeEntry {
    const QByteArray &relativePath; ///< its path below the walked directory, joined by "/"
    int dirFd;                      ///< the open directory that holds it
    const char *name;               ///< its name in that directory
    bool isLink;                    ///< a symbolic link (to a regular file, for walkTreeFiles)
    bool linkable;                  ///< every directory above it below the root passed the check
};

/// Called for an entry of the walk.
using TreeVisit = std::function<void(const TreeEntry &entry)>;
/// Called with a subdirectory's path below the walked directory and the errno that kept the walk
/// out of it.
using TreeCannotEnter = std::function<void(const QByteArray &relativePath, int error)>;

/// What a walk of a source tree tells its caller.
struct TreeWalkHandlers {
    /// Asked of each subdirectory of a linkable level once it is open, with its descriptor: may
    /// what is below it be linked? It is walked either way, its entries marked as the answer says.
    std::function<bool(const TreeEntry &directory, int fd)> checkDirectory;
    TreeVisit file;              ///< a regular file, or a link whose final target is one
    TreeVisit directoryLink;     ///< a link to a directory, which is neither linked nor entered
    TreeCannotEnter cannotEnter; ///< a subdirectory that could not be opened
};

/// Walks the tree the mirroring links, depth first in the order the directories list them:
/// regular files and links to regular files, none of them hidden. Hidden directories and links to
/// directories are not entered; dangling links and links to FIFOs, sockets or devices are passed
/// over. The walk keeps its state on the heap, so no depth exhausts the stack. `root` is the open
/// directory to walk (its entries linkable as `rootLinkable` says); the walk closes it.
void walkTreeFiles(UniqueFd root, bool rootLinkable, const TreeWalkHandlers &handlers);

/// Visits every symbolic link under `dir`, whatever it leads to and whatever its name, entering
/// every directory but not links to directories.
void walkTreeLinks(const QByteArray &dir, const TreeVisit &visit);
