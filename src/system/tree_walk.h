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
};

/// Called for an entry of the walk.
using TreeVisit = std::function<void(const TreeEntry &entry)>;
/// Called with a subdirectory's path below the walked directory and the errno that kept the walk
/// out of it.
using TreeCannotEnter = std::function<void(const QByteArray &relativePath, int error)>;

/// What a walk of a source tree tells its caller.
struct TreeWalkHandlers {
    /// Asked of each subdirectory once it is open, with its descriptor: enter it?
    std::function<bool(const TreeEntry &directory, int fd)> checkDirectory;
    TreeVisit file;              ///< a regular file, or a link whose final target is one
    TreeVisit directoryLink;     ///< a link to a directory, which is neither linked nor entered
    TreeCannotEnter cannotEnter; ///< a subdirectory that could not be opened
    /// A FIFO, socket or device, or a link to one or to nothing, not hidden: never linked.
    TreeVisit special;
    /// A subdirectory entered that holds nothing to visit or enter.
    TreeVisit emptyDirectory;
};

/// The type of `name` in `dirFd` as getdents gave it (`type`, a DT_ value), with one lstat only
/// where the file system left it unknown; DT_UNKNOWN when even that fails.
unsigned char entryType(int dirFd, const char *name, unsigned char type);

/// Calls `visit` with the name and DT_ type of every entry of the open directory `fd` but "." and
/// "..", until it returns false; false when it did, or when the listing failed.
bool listEntries(int fd, const std::function<bool(const char *name, unsigned char type)> &visit);

/// Walks the tree the mirroring links, depth first in the order the directories list them:
/// regular files and links to regular files, none of them hidden. Hidden directories and links to
/// directories are not entered; dangling links and links to FIFOs, sockets or devices are passed
/// over. The walk keeps its state on the heap, so no depth exhausts the stack. `root` is the open
/// directory to walk; the walk closes it.
void walkTreeFiles(UniqueFd root, const TreeWalkHandlers &handlers);

/// Visits every symbolic link under `dir`, whatever it leads to and whatever its name, entering
/// every directory but not links to directories.
void walkTreeLinks(const QByteArray &dir, const TreeVisit &visit);
