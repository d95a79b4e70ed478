#include "exposure/link_replace.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Another run may race for the same staging name; a few rounds let both finish.
constexpr int kReplaceAttempts = 8;

// Stable across runs, so a run that died between staging and renaming leaves a name the next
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
    QByteArray current;
    return inspectLinkPlace(path, current) == LinkPlace::Link && current == content;
}

} // namespace

LinkPlace inspectLinkPlace(const QByteArray &path, QByteArray &content)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink(path.constData(), buffer, sizeof buffer);
    if (size >= 0) {
        content = QByteArray(buffer, static_cast<int>(size));
        return LinkPlace::Link;
    }
    // ENAMETOOLONG and the like: nothing can be linked there either, and the link call will say so.
    return errno == ENOENT ? LinkPlace::Empty : LinkPlace::Occupied;
}

bool makeDirectoryWithParents(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0777) == 0)
        return true;
    if (errno == ENOENT) {
        const auto slash = path.lastIndexOf('/');
        if (slash > 0 && makeDirectoryWithParents(path.left(slash)) &&
            ::mkdir(path.constData(), 0777) == 0)
            return true;
    }
    struct stat status {
    };
    return errno == EEXIST && ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

QByteArray stagingPathFor(const QByteArray &path)
{
    const auto slash = path.lastIndexOf('/');
    char name[40];
    std::snprintf(name, sizeof name, ".entrylinker-%016llx.new",
                  static_cast<unsigned long long>(fnv1a(path.mid(slash + 1))));
    return path.left(slash + 1).append(name);
}

bool replaceWithSymlinkAtomically(const QByteArray &content, const QByteArray &path)
{
    const QByteArray staging = stagingPathFor(path);
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (::symlink(content.constData(), staging.constData()) != 0) {
            if (errno != EEXIST)
                return false;
            // Another run staging the same link may as well be helped along; anything else
            // there was left by a run that died.
            if (!holdsContent(staging, content)) {
                ::unlink(staging.constData());
                continue;
            }
        }
        if (::rename(staging.constData(), path.constData()) == 0)
            return true;
        if (errno == ENOENT) // a concurrent run renamed the staging link first
            continue;
        ::unlink(staging.constData());
        return holdsContent(path, content);
    }
    return holdsContent(path, content);
}
