#include "exposure/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

enum class EntryKind { Skip, File, Directory };

// Enough for a few hundred names per call; one such buffer lives per directory level.
constexpr size_t kListingBufferSize = 16 * 1024;

// d_type answers for almost every entry without a stat; only links, whose target decides, and
// file systems that leave d_type unknown cost one.
EntryKind classify(int dirFd, const char *name, unsigned char type)
{
    struct stat status {
    };
    if (type == DT_UNKNOWN) {
        if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Skip;
        type = S_ISDIR(status.st_mode)   ? DT_DIR
               : S_ISREG(status.st_mode) ? DT_REG
               : S_ISLNK(status.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
    }
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Directory;
    case DT_LNK:
        // Dangling links and links to directories are neither linked nor followed.
        if (::fstatat(dirFd, name, &status, 0) != 0 || S_ISDIR(status.st_mode))
            return EntryKind::Skip;
        return EntryKind::File;
    default:
        return EntryKind::Skip; // FIFOs, sockets, devices
    }
}

// Lists with getdents64 itself: readdir's stream costs an fstat and two fcntl calls per directory.
void walkDirectory(int dirFd, QByteArray &relative,
                   const std::function<void(const QByteArray &)> &visit)
{
    const std::unique_ptr<char[]> buffer(new char[kListingBufferSize]);
    const auto base = relative.size();
    ssize_t filled;
    while ((filled = ::getdents64(dirFd, buffer.get(), kListingBufferSize)) > 0) {
        for (ssize_t offset = 0; offset < filled;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer.get() + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] == '.') // hidden, and "." and ".."
                continue;
            const EntryKind kind = classify(dirFd, entry->d_name, entry->d_type);
            if (kind == EntryKind::Skip)
                continue;
            if (base > 0)
                relative.append('/');
            relative.append(entry->d_name);
            if (kind == EntryKind::File) {
                visit(relative);
            } else {
                const int subFd =
                    ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (subFd >= 0)
                    walkDirectory(subFd, relative, visit);
            }
            relative.truncate(base);
        }
    }
    ::close(dirFd);
}

} // namespace

void walkTreeFiles(const QByteArray &sourceDir,
                   const std::function<void(const QByteArray &relativePath)> &visit)
{
    // The source itself may be a link to a directory, or hidden: it is always listed.
    const int fd = ::open(sourceDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    QByteArray relative;
    relative.reserve(256);
    walkDirectory(fd, relative, visit);
}
