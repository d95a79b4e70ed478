// The walk of a source tree, with openat and getdents64 instead of a directory stream.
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

enum EntryKind : char { Skip, Visit, VisitLink, Enter, DirectoryLink, Special };

// Enough for a few hundred names per call; one buffer serves the whole walk.
constexpr size_t kListingBufferSize = 16 * 1024;

// d_type answers for almost every entry without a stat; only links, whose target decides, and
// file systems that leave d_type unknown cost one.
EntryKind classifyForMirroring(int dirFd, const char *name, unsigned char type)
{
    if (name[0] == '.') // hidden, and "." and ".."
        return Skip;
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
};

/// Lists the directory `fd` into `level`, classifying each entry; a listing that fails part way
/// keeps what it had read.
template <typename Classify> void listDirectory(Level &level, char *buffer, Classify classify)
{
    ssize_t filled;
    while ((filled = ::getdents64(level.fd.get(), buffer, kListingBufferSize)) > 0) {
        // The packed list is shorter than the records it comes from: one allocation for most.
        level.entries.reserve(level.entries.size() + PathIndex(filled));
        for (ssize_t offset = 0; offset < filled;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const EntryKind kind = classify(level.fd.get(), entry->d_name, entry->d_type);
            if (kind == Skip)
                continue;
            level.entries.append(kind);
            level.entries.append(entry->d_name, PathIndex(std::strlen(entry->d_name)) + 1);
        }
    }
}

// `classify` is a template argument, so that it is inlined in the loop that every entry passes.
template <typename Classify>
void walkTree(UniqueFd rootFd, Classify classify, const TreeWalkHandlers &handlers)
{
    if (!rootFd.valid())
        return;
    const std::unique_ptr<char[]> buffer(new char[kListingBufferSize]);
    QByteArray relative;
    relative.reserve(256);
    std::vector<Level> stack;
    stack.push_back(Level{std::move(rootFd), {}, 0, 0});
    listDirectory(stack.back(), buffer.get(), classify);
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.entries.size()) {
            stack.pop_back(); // closes its descriptor
            continue;
        }
        const auto kind = static_cast<EntryKind>(level.entries.at(level.next));
        const char *name = level.entries.constData() + level.next + 1;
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
        } else if (kind == DirectoryLink) {
            if (handlers.directoryLink)
                handlers.directoryLink(entry);
        } else {
            UniqueFd sub(
                ::openat(level.fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) {
                const int error = errno;
                if (handlers.cannotEnter)
                    handlers.cannotEnter(relative, error);
                continue;
            }
            if (handlers.checkDirectory && !handlers.checkDirectory(entry, sub.get()))
                continue;
            // `level` is not used past this point: the push may move it.
            stack.push_back(Level{std::move(sub), {}, 0, relative.size()});
            listDirectory(stack.back(), buffer.get(), classify);
            if (stack.back().entries.isEmpty() && handlers.emptyDirectory)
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

bool listEntries(int fd, const std::function<bool(const char *name, unsigned char type)> &visit)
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
    walkTree(
        std::move(root),
        [](int dirFd, const char *name, unsigned char type) {
            return classifyForMirroring(dirFd, name, type);
        },
        handlers);
}

void walkTreeLinks(const QByteArray &dir, const TreeVisit &visit)
{
    // The directory itself may be a link to a directory: it is always listed.
    walkTree(
        UniqueFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        [](int dirFd, const char *name, unsigned char type) {
            return classifyLinks(dirFd, name, type);
        },
        TreeWalkHandlers{{}, visit, {}, {}, {}, {}});
}
