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
/// Called with the name and DT_ type of a directory's entry; false ends the listing.
using EntryVisit = std::function<bool(const char *name, unsigned char type)>;

/// How a walk reads the directories it meets: the system as it is, or (a dry run's) the system as
/// the run would have left it by then.
class DirectoryReader
{
public:
    virtual ~DirectoryReader() = default;
    /// Calls `visit` with every entry of the open directory `fd` at `path` but "." and "..",
    /// until it returns false; false when it did, or when the listing failed. An fd of -1 is a
    /// directory that is not there yet.
    virtual bool list(int fd, const QByteArray &path, const EntryVisit &visit) = 0;
    /// The subdirectory `name` of `dirFd`, at `path`, opened without following a link; invalid,
    /// with errno set, when there is none.
    virtual UniqueFd openSubdirectory(int dirFd, const char *name, const QByteArray &path) = 0;
};

/// What a walk of a source tree tells its caller.
struct TreeWalkHandlers {
    /// Asked of each subdirectory once it is open, with its descriptor: enter it?
    std::function<bool(const TreeEntry &directory, int fd)> checkDirectory;
    TreeVisit file;              ///< a regular file, or a link whose final target is one
    TreeVisit directoryLink;     ///< a link to a directory, which is neither linked nor entered
    TreeCannotEnter cannotEnter; ///< a subdirectory that could not be opened
    /// A FIFO, socket or device, or a link to one or to nothing, not hidden: never linked.
    TreeVisit special;
    /// An entry whose name begins with ".", never visited nor entered.
    TreeVisit hidden = {};
    /// A subdirectory entered that holds nothing to visit or enter.
    TreeVisit emptyDirectory;
    /// A subdirectory once everything below it is walked (post order), still open as `fd`, with
    /// the directory that holds it open as `entry.dirFd`.
    std::function<void(const TreeEntry &directory, int fd)> leaveDirectory = {};
};

/// The type of `name` in `dirFd` as getdents gave it (`type`, a DT_ value), with one lstat only
/// where the file system left it unknown; DT_UNKNOWN when even that fails.
unsigned char entryType(int dirFd, const char *name, unsigned char type);

/// The subdirectory `name` of `dirFd`, opened for listing without following a link; invalid, with
/// errno set, when it is none.
UniqueFd openSubdirectoryAt(int dirFd, const char *name);

/// Calls `visit` with the name and DT_ type of every entry of the open directory `fd` but "." and
/// "..", until it returns false; false when it did, or when the listing failed.
bool listEntries(int fd, const EntryVisit &visit);

/// Walks the tree the mirroring links, depth first in the order the directories list them:
/// regular files and links to regular files, none of them hidden. Hidden directories and links to
/// directories are not entered; dangling links and links to FIFOs, sockets or devices are passed
/// over. The walk keeps its state on the heap, so no depth exhausts the stack. `root` is the open
/// directory to walk; the walk closes it.
void walkTreeFiles(UniqueFd root, const TreeWalkHandlers &handlers);

/// Walks every entry below the open directory `rootFd` at `rootPath` (which stays open), as
/// `reader` shows them: subdirectories are entered, not links to them; every other entry, hidden
/// or not, goes to `handlers.file`, `isLink` telling a symbolic link. For clearing up, post order.
void walkTreeEntries(int rootFd, const QByteArray &rootPath, DirectoryReader &reader,
                     const TreeWalkHandlers &handlers);

/// Visits every symbolic link under `dir`, whatever it leads to and whatever its name, entering
/// every directory but not links to directories.
void walkTreeLinks(const QByteArray &dir, const TreeVisit &visit);
