#include "exposure/link_place.h"

#include "system/directories.h"
#include "system/layout.h"
#include "system/unique_fd.h"

#include <QDir>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Another run may race for the same staging name; a few rounds let both finish.
constexpr int kReplaceAttempts = 8;

// Files are compared in pieces of this size, so a large one costs no more memory than a small one.
constexpr size_t kCompareChunk = 64 * 1024;

// Stable across runs, so a run that died between staging and swapping leaves a name the next
// run reuses and so clears.
std::uint64_t fnv1a(const QByteArray &bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool holdsContent(const QByteArray &path, const QByteArray &content)
{
    const PlaceLook look = lookAtLinkPlace(path);
    return look.kind == PlaceKind::Link && look.content == content;
}

/// Renames `from` to `to` unless `to` exists; 0, or the errno.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

/// Swaps the entries `a` and `b` in one step; 0, or the errno.
int exchange(const QByteArray &a, const QByteArray &b)
{
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

/// Reads up to `size` bytes, carrying on after short reads; the number read, or -1.
ssize_t readUpTo(int fd, char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

/// Opens `path` for reading if it is a regular file (following links unless `noFollow`), without
/// ever blocking on a FIFO or touching a device; fills `status`.
UniqueFd openRegularFile(const QByteArray &path, bool noFollow, struct stat &status)
{
    UniqueFd fd(
        ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
    if (fd.valid() && (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)))
        fd.reset();
    return fd;
}

/// True when the regular file at `path` (not followed) holds the bytes of the file `entryPath`
/// leads to: sizes first, then the contents, up to the first difference.
bool sameBytes(const QByteArray &path, const QByteArray &entryPath)
{
    struct stat entryStatus {
    };
    // Only a regular file is opened: opening a device can have effects of its own.
    if (::stat(entryPath.constData(), &entryStatus) != 0 || !S_ISREG(entryStatus.st_mode))
        return false;
    struct stat placeStatus {
    };
    const UniqueFd place = openRegularFile(path, true, placeStatus);
    const UniqueFd entry = openRegularFile(entryPath, false, entryStatus);
    if (!place.valid() || !entry.valid() || placeStatus.st_size != entryStatus.st_size)
        return false;
    if (placeStatus.st_dev == entryStatus.st_dev && placeStatus.st_ino == entryStatus.st_ino)
        return true;
    const std::unique_ptr<char[]> ours(new char[kCompareChunk]);
    const std::unique_ptr<char[]> theirs(new char[kCompareChunk]);
    for (;;) {
        const ssize_t got = readUpTo(place.get(), ours.get(), kCompareChunk);
        if (got < 0 || readUpTo(entry.get(), theirs.get(), kCompareChunk) != got)
            return false;
        if (got == 0)
            return true;
        if (std::memcmp(ours.get(), theirs.get(), static_cast<size_t>(got)) != 0)
            return false;
    }
}

bool linkMayBeReplaced(const QByteArray &path, const QByteArray &linkPath,
                       const QByteArray &entryPath)
{
    const PlaceLook look = lookAtLinkPlace(path);
    if (look.kind != PlaceKind::Link)
        return false;
    const QString root = QString::fromLatin1(kApplicationsRoot) + QLatin1Char('/');
    if (linkTargetPath(look.content, linkPath).startsWith(root))
        return true; // this program's, or at least into an application's tree
    struct stat target {
    };
    if (::stat(path.constData(), &target) != 0) {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR || error == ELOOP; // dangling
    }
    struct stat entry {
    };
    return ::stat(entryPath.constData(), &entry) == 0 && entry.st_dev == target.st_dev &&
           entry.st_ino == target.st_ino;
}

enum class Disposal {
    Removed, ///< it was ours to replace, and is gone
    PutBack, ///< it was someone else's, and stands at the link place again (or is kept aside)
};

/// Deals with what stands at `staging`, the staging name of `linkPath`: removes it if `ours`
/// holds for it, otherwise returns it to the link place, where it came from. Nothing else of this
/// program touches the staging name meanwhile: the caller holds the directory's lock.
Disposal disposeOf(const QByteArray &staging, const QByteArray &linkPath,
                   const PlacePredicate &ours)
{
    if (ours(staging)) {
        ::unlink(staging.constData());
        return Disposal::Removed;
    }
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        const int error = renameNoReplace(staging, linkPath);
        if (error == 0)
            return Disposal::PutBack;
        // Most likely the new link took the place meanwhile: swap the two, then let that one go.
        if (error != EEXIST || exchange(staging, linkPath) != 0)
            break;
        if (ours(staging)) {
            ::unlink(staging.constData());
            return Disposal::PutBack;
        }
    }
    return Disposal::PutBack; // kept under the staging name: hidden, but not lost
}

/// Holds an exclusive lock on a directory while it lives, so that runs replacing entries in it
/// take turns: two runs swapping links at one place would undo each other's work.
class DirectoryLock
{
public:
    explicit DirectoryLock(const QByteArray &path)
        : m_fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (m_fd.valid() && ::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    UniqueFd m_fd; // closing it releases the lock
};

} // namespace

bool mayReplace(const QByteArray &path, const QByteArray &linkPath, const QByteArray &entryPath)
{
    struct stat status {
    };
    if (::lstat(path.constData(), &status) != 0)
        return false;
    if (S_ISLNK(status.st_mode))
        return linkMayBeReplaced(path, linkPath, entryPath);
    return S_ISREG(status.st_mode) && sameBytes(path, entryPath);
}

int predictedWriteError(const QByteArray &path)
{
    // The nearest directory that exists decides: the rest would be created inside it.
    QByteArray dir = path;
    for (;;) {
        dir = directoryOf(dir);
        struct stat status {
        };
        if (::stat(dir.constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                return ENOTDIR;
            return ::faccessat(AT_FDCWD, dir.constData(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
        }
        if (dir == "/")
            return 0;
    }
}

PlaceLook lookAtLinkPlace(const QByteArray &path)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink(path.constData(), buffer, sizeof buffer);
    if (size >= 0)
        return {PlaceKind::Link, QByteArray(buffer, static_cast<int>(size)), 0};
    const int error = errno;
    switch (error) {
    case ENOENT:
        return {PlaceKind::Empty, {}, 0};
    case EINVAL:
        return {PlaceKind::NotALink, {}, 0};
    default: // ENOTDIR, ENAMETOOLONG, EACCES, EIO: nothing can be linked there either
        return {PlaceKind::Unreadable, {}, error};
    }
}

QString linkTargetPath(const QByteArray &content, const QByteArray &linkPath)
{
    QString target = QString::fromUtf8(content);
    if (!target.startsWith(QLatin1Char('/')))
        target = QString::fromUtf8(linkPath.left(linkPath.lastIndexOf('/') + 1)) + target;
    return QDir::cleanPath(target);
}

QByteArray stagingPathFor(const QByteArray &path)
{
    const auto slash = path.lastIndexOf('/');
    char name[40];
    std::snprintf(name, sizeof name, ".entrylinker-%016llx.new",
                  static_cast<unsigned long long>(fnv1a(path.mid(slash + 1))));
    return path.left(slash + 1).append(name);
}

Replacement replaceLinkPlace(const QByteArray &content, const QByteArray &path)
{
    const DirectoryLock lock(directoryOf(path));
    const QByteArray staging = stagingPathFor(path);
    const PlacePredicate mayReplaceHere = [&](const QByteArray &name) {
        return mayReplace(name, path, content);
    };
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        // A run that held the lock before may have put the same link in place.
        if (holdsContent(path, content))
            return {ReplaceResult::Replaced, 0};
        struct stat judged {
        };
        if (::lstat(path.constData(), &judged) == 0 && !mayReplaceHere(path))
            return {ReplaceResult::Kept, 0};
        if (::symlink(content.constData(), staging.constData()) != 0) {
            const int error = errno;
            if (error != EEXIST)
                return {ReplaceResult::Failed, error};
            // Left by a run that died: the same link is used, anything else dealt with.
            if (!holdsContent(staging, content)) {
                disposeOf(staging, path, mayReplaceHere);
                continue;
            }
        }
        const int swapError = exchange(staging, path);
        if (swapError == 0) {
            // What stood at the place now has the staging name. The very entry judged above goes
            // at once; anything that took its place meanwhile is looked at afresh.
            struct stat swapped {
            };
            if (::lstat(staging.constData(), &swapped) == 0 && swapped.st_dev == judged.st_dev &&
                swapped.st_ino == judged.st_ino &&
                (!S_ISREG(swapped.st_mode) || sameBytes(staging, content))) {
                ::unlink(staging.constData());
            } else if (disposeOf(staging, path, mayReplaceHere) == Disposal::PutBack) {
                return {ReplaceResult::Kept, 0};
            }
        } else {
            // The place emptied meanwhile: the link simply moves in.
            if (swapError == ENOENT && renameNoReplace(staging, path) == 0)
                return {ReplaceResult::Replaced, 0};
            if (holdsContent(staging, content))
                ::unlink(staging.constData());
            if (swapError != ENOENT)
                return {ReplaceResult::Failed, swapError};
        }
    }
    if (holdsContent(path, content))
        return {ReplaceResult::Replaced, 0};
    return {ReplaceResult::Failed, EBUSY};
}

bool removeLinkIfStill(const QByteArray &path, const PlacePredicate &ours)
{
    // Moved aside first, so that what is removed is what was looked at, whatever else happens to
    // the place meanwhile.
    const DirectoryLock lock(directoryOf(path));
    const QByteArray staging = stagingPathFor(path);
    if (renameNoReplace(path, staging) != 0)
        return false;
    return disposeOf(staging, path, ours) == Disposal::Removed;
}
