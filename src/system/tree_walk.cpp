#include "system/tree_walk.h"

#include "system/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace
{

enum class EntryKind { Skip, Visit, Enter };

// Enough for a few hundred names per call; one such buffer lives per directory level.
constexpr size_t kListingBufferSize = 16 * 1024;

/// The entry's type from d_type, with one lstat only where the file system leaves it unknown.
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

// d_type answers for almost every entry without a stat; only links, whose target decides, and
// file systems that leave d_type unknown cost one.
EntryKind classifyForMirroring(int dirFd, const char *name, unsigned char type)
{
    if (name[0] == '.') // hidden, and "." and ".."
        return EntryKind::Skip;
    switch (entryType(dirFd, name, type)) {
    case DT_REG:
        return EntryKind::Visit;
    case DT_DIR:
        return EntryKind::Enter;
    case DT_LNK: {
        // Dangling links and links to directories are neither linked nor followed.
        struct stat status {
        };
        if (::fstatat(dirFd, name, &status, 0) != 0 || S_ISDIR(status.st_mode))
            return EntryKind::Skip;
        return EntryKind::Visit;
    }
    default:
        return EntryKind::Skip; // FIFOs, sockets, devices
    }
}

EntryKind classifyLinks(int dirFd, const char *name, unsigned char type)
{
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
        return EntryKind::Skip;
    switch (entryType(dirFd, name, type)) {
    case DT_LNK:
        return EntryKind::Visit;
    case DT_DIR:
        return EntryKind::Enter;
    default:
        return EntryKind::Skip;
    }
}

struct Walk {
    const TreeVisit &visit;
    const TreeCannotEnter &cannotEnter;
    QByteArray relative;
};

// Lists with getdents64 itself: readdir's stream costs an fstat and two fcntl calls per directory.
// `classify` decides, for each entry, whether the walk visits it or enters it; a template, so that
// it is inlined in the loop that every entry passes.
template <typename Classify> void walkDirectory(const UniqueFd &dir, Walk &walk, Classify classify)
{
    const std::unique_ptr<char[]> buffer(new char[kListingBufferSize]);
    const auto base = walk.relative.size();
    ssize_t filled;
    while ((filled = ::getdents64(dir.get(), buffer.get(), kListingBufferSize)) > 0) {
        for (ssize_t offset = 0; offset < filled;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer.get() + offset);
            offset += entry->d_reclen;
            const EntryKind kind = classify(dir.get(), entry->d_name, entry->d_type);
            if (kind == EntryKind::Skip)
                continue;
            if (base > 0)
                walk.relative.append('/');
            walk.relative.append(entry->d_name);
            if (kind == EntryKind::Visit) {
                walk.visit(walk.relative);
            } else {
                const UniqueFd sub(::openat(dir.get(), entry->d_name,
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                const int error = sub.valid() ? 0 : errno;
                if (sub.valid())
                    walkDirectory(sub, walk, classify);
                else if (walk.cannotEnter)
                    walk.cannotEnter(walk.relative, error);
            }
            walk.relative.truncate(base);
        }
    }
}

template <typename Classify>
void walkTree(const QByteArray &root, Classify classify, const TreeVisit &visit,
              const TreeCannotEnter &cannotEnter)
{
    // The root itself may be a link to a directory, or hidden: it is always listed.
    const UniqueFd fd(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return;
    Walk walk{visit, cannotEnter, {}};
    walk.relative.reserve(256);
    walkDirectory(fd, walk, classify);
}

} // namespace

void walkTreeFiles(const QByteArray &sourceDir, const TreeVisit &visit,
                   const TreeCannotEnter &cannotEnter)
{
    walkTree(
        sourceDir,
        [](int dirFd, const char *name, unsigned char type) {
            return classifyForMirroring(dirFd, name, type);
        },
        visit, cannotEnter);
}

void walkTreeLinks(const QByteArray &dir, const TreeVisit &visit)
{
    walkTree(dir,
             [](int dirFd, const char *name, unsigned char type) {
                 return classifyLinks(dirFd, name, type);
             },
             visit, {});
}
