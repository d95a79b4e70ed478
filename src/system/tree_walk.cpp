// The one tree walk, with openat and getdents64 instead of a directory stream: the mirroring's of
// a source tree on the system, and the clearing's of a target tree through a DirectoryReader (the
// system, or a preview's view of it), post order for whoever asks.
//
// Each directory is listed whole before anything below it is entered, and its list (the entries
// to visit or enter, packed as kind, name, NUL) waits on an explicit stack on the heap: a tree of
// any depth costs memory in proportion to what is still to be walked, never stack. The trade-off
// is one descriptor held per level, as a recursive walk would; the run raises its open-file limit
// for it, and a directory that cannot be opened is handed to the caller instead of the walk
// failing.

#include "system/tree_walk.h"

#include "system/directories.h"
#include "system/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{

enum EntryKind : char { Skip, Visit, VisitLink, Enter, DirectoryLink, Special, Hidden };

// Enough for a few hundred names per call; one buffer serves the whole walk.
constexpr size_t kListingBufferSize = 16 * 1024;

// d_type answers for almost every entry without a stat; only links, whose target decides, and
// file systems that leave d_type unknown cost one.
EntryKind classifyForMirroring(int dirFd, const char *name, unsigned char type)
{
    if (name[0] == '.') // hidden, and "." and ".."
        return name[1] == '\0' || (name[1] == '.' && name[2] == '\0') ? Skip : Hidden;
    switch (entryType(dirFd, name, type)) {
    case DT_REG:
        return Visit;
    case DT_DIR:
        return Enter;
    case DT_LNK: {
        // Only a link to a regular file is linked: a FIFO or a device behind it would hang or
        // feed whoever reads the linked place.
        struct stat status {
        };
        if (::fstatat(dirFd, name, &status, 0) != 0)
            return Special; // dangling
        return S_ISREG(status.st_mode)   ? VisitLink
               : S_ISDIR(status.st_mode) ? DirectoryLink
                                         : Special;
    }
    default:
        return Special; // FIFOs, sockets, devices
    }
}

EntryKind classifyEverything(int dirFd, const char *name, unsigned char type)
{
    switch (entryType(dirFd, name, type)) {
    case DT_DIR:
        return Enter;
    case DT_LNK:
        return VisitLink;
    default:
        return Visit;
    }
}

EntryKind classifyLinks(int dirFd, const char *name, unsigned char type)
{
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
        return Skip;
    switch (entryType(dirFd, name, type)) {
    case DT_LNK:
        return VisitLink;
    case DT_DIR:
        return Enter;
    default:
        return Skip;
    }
}

/// One directory of the walk, listed, with how far it has been handled.
struct Level {
    UniqueFd fd;
    QByteArray entries;         // kind, name, NUL; for each entry still to handle
    PathIndex next = 0;         // where the next entry starts in `entries`
    PathIndex relativeBase = 0; // the length of its own path below the walked directory
    PathIndex nameAt = 0;       // where its name starts in the entries of the level above
    int shown = 0;              // its entries that are not hidden
};

/// Appends one classified entry to the level's list.
template <typename Classify>
void appendEntry(Level &level, const char *name, unsigned char type, Classify classify)
{
    const EntryKind kind = classify(level.fd.get(), name, type);
    if (kind == Skip)
        return;
    if (kind != Hidden)
        ++level.shown;
    level.entries.append(kind);
    level.entries.append(name, PathIndex(std::strlen(name)) + 1);
}

/// Reads the system's directories with getdents64 into one buffer for the whole walk, classifying
/// each entry; a listing that fails part way keeps what it had read. `classify` is a template
/// argument, so that it is inlined in the loop that every entry passes.
template <typename Classify> class SystemListing
{
public:
    explicit SystemListing(Classify classify)
        : m_buffer(new char[kListingBufferSize]), m_classify(classify)
    {
    }

    void list(Level &level, const QByteArray &)
    {
        ssize_t filled;
        while ((filled = ::getdents64(level.fd.get(), m_buffer.get(), kListingBufferSize)) > 0) {
            // The packed list is shorter than the records it comes from: one allocation for most.
            level.entries.reserve(level.entries.size() + PathIndex(filled));
            for (ssize_t offset = 0; offset < filled;) {
                const auto *entry =
                    reinterpret_cast<const struct dirent64 *>(m_buffer.get() + offset);
                offset += entry->d_reclen;
                appendEntry(level, entry->d_name, entry->d_type, m_classify);
            }
        }
    }

    UniqueFd open(int dirFd, const char *name, const QByteArray &)
    {
        return openSubdirectoryAt(dirFd, name);
    }

private:
    std::unique_ptr<char[]> m_buffer;
    Classify m_classify;
};

/// Reads the directories through a DirectoryReader, by their absolute paths.
class ReaderListing
{
public:
    ReaderListing(DirectoryReader &reader, const QByteArray &rootPath)
        : m_reader(reader), m_root(withTrailingSlash(rootPath))
    {
    }

    void list(Level &level, const QByteArray &relative)
    {
        m_reader.list(level.fd.get(), pathOf(relative), [&](const char *name, unsigned char type) {
            // Types as the reader tells them: what the run would have put there.
            appendEntry(level, name, type, classifyEverything);
            return true;
        });
    }

    UniqueFd open(int dirFd, const char *name, const QByteArray &relative)
    {
        return m_reader.openSubdirectory(dirFd, name, pathOf(relative));
    }

private:
    const QByteArray &pathOf(const QByteArray &relative)
    {
        m_path.truncate(0);
        m_path.append(m_root);
        if (relative.isEmpty())
            m_path.chop(m_path.size() > 1 ? 1 : 0);
        else
            m_path.append(relative);
        return m_path;
    }

    DirectoryReader &m_reader;
    QByteArray m_root;
    QByteArray m_path;
};

/// The one walk: depth first, each directory listed whole before anything below it is entered,
/// post order for whoever asks.
template <typename Listing>
void walkTree(UniqueFd rootFd, Listing &listing, const TreeWalkHandlers &handlers)
{
    if (!rootFd.valid())
        return;
    QByteArray relative;
    relative.reserve(256);
    std::vector<Level> stack;
    stack.push_back(Level{std::move(rootFd), {}, 0, 0, 0, 0});
    listing.list(stack.back(), relative);
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.entries.size()) {
            if (stack.size() > 1 && handlers.leaveDirectory) {
                const Level &holder = stack[stack.size() - 2];
                relative.truncate(level.relativeBase);
                const TreeEntry directory{relative, holder.fd.get(),
                                          holder.entries.constData() + level.nameAt, false};
                handlers.leaveDirectory(directory, level.fd.get());
            }
            stack.pop_back(); // closes its descriptor
            continue;
        }
        const auto kind = static_cast<EntryKind>(level.entries.at(level.next));
        const PathIndex nameAt = level.next + 1;
        const char *name = level.entries.constData() + nameAt;
        level.next += 1 + PathIndex(std::strlen(name)) + 1;
        relative.truncate(level.relativeBase);
        if (level.relativeBase > 0)
            relative.append('/');
        relative.append(name);
        const TreeEntry entry{relative, level.fd.get(), name, kind == VisitLink};
        if (kind == Visit || kind == VisitLink) {
            handlers.file(entry);
        } else if (kind == Special) {
            if (handlers.special)
                handlers.special(entry);
        } else if (kind == Hidden) {
            if (handlers.hidden)
                handlers.hidden(entry);
        } else if (kind == DirectoryLink) {
            if (handlers.directoryLink)
                handlers.directoryLink(entry);
        } else {
            UniqueFd sub = listing.open(level.fd.get(), name, relative);
            if (!sub.valid()) {
                const int error = errno;
                if (handlers.cannotEnter)
                    handlers.cannotEnter(relative, error);
                continue;
            }
            if (handlers.checkDirectory && !handlers.checkDirectory(entry, sub.get()))
                continue;
            // `level` is not used past this point: the push may move it.
            stack.push_back(Level{std::move(sub), {}, 0, relative.size(), nameAt, 0});
            listing.list(stack.back(), relative);
            if (stack.back().shown == 0 && handlers.emptyDirectory)
                handlers.emptyDirectory(entry);
        }
    }
}

} // namespace

unsigned char entryType(int dirFd, const char *name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type;
    struct stat status {
    };
    if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(status.st_mode)   ? DT_DIR
           : S_ISREG(status.st_mode) ? DT_REG
           : S_ISLNK(status.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
}

UniqueFd openSubdirectoryAt(int dirFd, const char *name)
{
    return UniqueFd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool listEntries(int fd, const EntryVisit &visit)
{
    char buffer[kListingBufferSize];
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

void walkTreeFiles(UniqueFd root, const TreeWalkHandlers &handlers)
{
    SystemListing listing([](int dirFd, const char *name, unsigned char type) {
        return classifyForMirroring(dirFd, name, type);
    });
    walkTree(std::move(root), listing, handlers);
}

void walkTreeEntries(int rootFd, const QByteArray &rootPath, DirectoryReader &reader,
                     const TreeWalkHandlers &handlers)
{
    ReaderListing listing(reader, rootPath);
    walkTree(UniqueFd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0)), listing, handlers);
}

void walkTreeLinks(const QByteArray &dir, const TreeVisit &visit)
{
    // The directory itself may be a link to a directory: it is always listed.
    SystemListing listing([](int dirFd, const char *name, unsigned char type) {
        return classifyLinks(dirFd, name, type);
    });
    TreeWalkHandlers handlers;
    handlers.file = visit;
    walkTree(UniqueFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), listing,
             handlers);
}
