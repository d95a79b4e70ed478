#pragma once

#include "system/directories.h"
#include "system/unique_fd.h"

#include <QByteArray>
#include <dirent.h>
#include <vector>

/// One entry the walk hands over.
struct TreeEntry {
    const QByteArray &relativePath; ///< its path below the walked directory, joined by "/"
    int dirFd;                      ///< the open directory that holds it
    const char *name;               ///< its name in that directory
    bool isLink;                    ///< a symbolic link (to a regular file, for a walk of files)
};

/// What a step of a walk met.
enum class TreeStep {
    End,           ///< the walk is over
    File,          ///< a regular file, or (for a walk of files) a link whose final target is one
    DirectoryLink, ///< a link to a directory, which is neither linked nor entered
    Link,          ///< (for a walk of files whose links are not followed) a link, not looked at
    Special,       ///< a FIFO, socket or device, or a link to one or to nothing, not hidden
    Hidden,        ///< an entry whose name begins with ".", never entered
    Directory,     ///< a subdirectory, open as fd(): entered at the next step unless skipped
    Empty,         ///< the directory just entered holds nothing to hand over or enter
    Left,          ///< a directory once everything below it is walked (post order), open as fd()
    NotEntered,    ///< a subdirectory that could not be opened, error() saying why
    /// The directory just entered (the walked one too, at the first step) could not be listed
    /// whole, error() saying why; what it listed before follows. Open as fd().
    ListingFailed,
};

class TreeWalk;

/// Where a DirectoryReader puts the entries of the directory it lists, one call each.
class ListedEntries
{
public:
    /// Takes the entry `name`, of the DT_ type `type`.
    void add(const char *name, unsigned char type);

private:
    friend class TreeWalk;
    explicit ListedEntries(TreeWalk &walk) : m_walk(walk) {}
    TreeWalk &m_walk;
};

/// How a walk reads the directories it meets: the system as it is, or (a dry run's) the system as
/// the run would have left it by then.
class DirectoryReader
{
public:
    virtual ~DirectoryReader() = default;
    /// Puts every entry of the open directory `fd` at `path` but "." and ".." into `entries`;
    /// false when the listing failed. An fd of -1 is a directory that is not there yet.
    virtual bool list(int fd, const QByteArray &path, ListedEntries &entries) = 0;
    /// The subdirectory `name` of `dirFd`, at `path`, opened without following a link; invalid,
    /// with errno set, when there is none.
    virtual UniqueFd openSubdirectory(int dirFd, const char *name, const QByteArray &path) = 0;
};

/// A walk of a tree, one step per call, depth first in the order the directories list them: the
/// caller drives it, so no call per entry goes through a handler. Each directory is listed whole
/// before anything below it is entered; the walk keeps its state on the heap, in buffers that
/// serve the whole walk, so no depth exhausts the stack and no entry costs an allocation.
class TreeWalk
{
public:
    /// The tree the mirroring links: regular files and links to regular files (File), none of
    /// them hidden. Hidden directories and links to directories are not entered; dangling links
    /// and links to FIFOs, sockets or devices are Special. `root` is the open directory to walk;
    /// relative paths start with `rootPath` (and a "/") when it is not empty, for a walk of a
    /// subdirectory whose paths are told from a directory above it.
    static TreeWalk files(UniqueFd root, const QByteArray &rootPath = {});
    /// The same, but each link that is not hidden is a Link step, not followed: its caller finds
    /// out what it leads to, with the calls it needs anyway.
    static TreeWalk filesLinksUnfollowed(UniqueFd root, const QByteArray &rootPath = {});
    /// Every symbolic link below `root` (File, isLink), whatever it leads to and whatever its
    /// name, entering every directory but not links to directories.
    static TreeWalk links(UniqueFd root);
    /// Every entry below the open directory `rootFd` at `rootPath` (which stays open), as
    /// `reader` shows them: subdirectories are offered, not links to them; every other entry,
    /// hidden or not, is a File, `isLink` telling a symbolic link. For clearing up.
    static TreeWalk entries(int rootFd, const QByteArray &rootPath, DirectoryReader &reader);

    TreeWalk(TreeWalk &&) noexcept;
    ~TreeWalk();

    /// The next step.
    TreeStep next();
    /// Leaves the directory the last step (Directory) offered unentered.
    void skip();
    /// The entry of the last step: for Empty and Left, the directory itself, in the directory
    /// that holds it. Valid until the next call.
    TreeEntry entry() const { return {m_relative, m_dirFd, m_name, m_isLink}; }
    /// The directory of the last step, for Directory and Left.
    int fd() const { return m_fd; }
    /// The errno of the last step, for NotEntered.
    int error() const { return m_error; }

private:
    enum class Mode { Files, FilesLinksUnfollowed, Links, Entries };
    struct Level;
    friend class ListedEntries;

    TreeWalk(Mode mode, UniqueFd root, DirectoryReader *reader, const QByteArray &rootPath);
    static TreeWalk filesIn(Mode mode, UniqueFd root, const QByteArray &rootPath);
    void list(Level &level);
    void append(const char *name, unsigned char type);
    const QByteArray &pathOf(const QByteArray &relative);

    Mode m_mode;
    DirectoryReader *m_reader;
    QByteArray m_rootBase; // the root's path with its "/", for a reader
    QByteArray m_path;     // an absolute path, for a reader
    std::vector<Level> m_stack;
    std::vector<char> m_entries; // kind, name length, name, NUL, for each entry still to handle
    QByteArray m_relative;
    UniqueFd m_offered; // a subdirectory offered, to be entered at the next step
    PathIndex m_offeredName = 0;
    bool m_leaving = false; // the top level is left: popped at the next step
    int m_dirFd = -1;
    const char *m_name = nullptr;
    bool m_isLink = false;
    int m_fd = -1;
    int m_error = 0;
    int m_listError = 0; // of the last listing, told at the next step
};

/// The type of `name` in `dirFd` as getdents gave it (`type`, a DT_ value), with one lstat only
/// where the file system left it unknown; DT_UNKNOWN when even that fails.
unsigned char entryType(int dirFd, const char *name, unsigned char type);

/// The subdirectory `name` of `dirFd`, opened for listing without following a link; invalid, with
/// errno set, when it is none.
UniqueFd openSubdirectoryAt(int dirFd, const char *name);

/// Calls `visit(name, type)` with the name and DT_ type of every entry of the open directory `fd`
/// but "." and "..", until it returns false; false when it did, or when the listing failed.
template <typename Visit> bool listEntries(int fd, Visit &&visit)
{
    // Enough for a few hundred names per call.
    alignas(struct dirent64) char buffer[16 * 1024];
    ssize_t filled;
    while ((filled = ::getdents64(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t offset = 0; offset < filled;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (!visit(name, entry->d_type))
                return false;
        }
    return filled == 0;
}
