// Paths as bytes: cleaning, resolving a link's content against its place, and asking whether one
// path lies below another, as QDir would on text but without decoding names, so that names that
// are not UTF-8 are kept as they are and two names never compare equal by accident.

#include "system/directories.h"

#include <QList>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

QByteArray directoryOf(const QByteArray &path)
{
    const auto slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

QByteArray withTrailingSlash(QByteArray path)
{
    if (!path.endsWith('/'))
        path.append('/');
    return path;
}

namespace
{

/// True when `path` is in clean form already, as the links this program makes are: read in one
/// pass, so that most paths cost no copy at all.
bool isCleanPath(const QByteArray &path)
{
    const PathIndex size = path.size();
    if (size == 0)
        return false;
    const char *bytes = path.constData();
    const bool absolute = bytes[0] == '/';
    if (size == 1)
        return true; // "/", ".", or a one-byte name
    if (bytes[size - 1] == '/')
        return false;
    bool leadingUps = !absolute; // a relative path keeps the ".." it begins with
    for (PathIndex start = absolute ? 1 : 0; start <= size;) {
        PathIndex end = start;
        while (end < size && bytes[end] != '/')
            ++end;
        const PathIndex length = end - start;
        const bool dot = length == 1 && bytes[start] == '.';
        const bool up = length == 2 && bytes[start] == '.' && bytes[start + 1] == '.';
        if (length == 0 || dot || (up && !leadingUps))
            return false;
        leadingUps = leadingUps && up;
        start = end + 1;
    }
    return true;
}

} // namespace

QByteArray cleanPath(const QByteArray &path)
{
    if (isCleanPath(path))
        return path;
    const bool absolute = path.startsWith('/');
    QList<QByteArray> parts;
    PathIndex ups = 0; // leading ".." of a relative path, which stay
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part != "..") {
            parts.append(part);
        } else if (!parts.isEmpty()) {
            parts.removeLast();
        } else if (!absolute) {
            ++ups;
        }
    }
    QByteArray clean = absolute ? QByteArray("/") : QByteArray();
    for (PathIndex i = 0; i < ups; ++i)
        clean.append(i > 0 ? "/.." : "..");
    for (const QByteArray &part : parts) {
        if (!clean.isEmpty() && !clean.endsWith('/'))
            clean.append('/');
        clean.append(part);
    }
    return clean.isEmpty() ? QByteArray(".") : clean;
}

QByteArray linkTargetPath(const QByteArray &content, const QByteArray &linkPath)
{
    if (content.startsWith('/'))
        return cleanPath(content);
    return cleanPath(linkPath.left(linkPath.lastIndexOf('/') + 1) + content);
}

bool liesBelow(const QByteArray &path, const QByteArray &directory)
{
    // Asked for every source, way and place: compared in place, without a call into Qt.
    const PathIndex length = directory.size();
    if (length == 1 && directory.at(0) == '/')
        return path.startsWith('/');
    return path.size() >= length &&
           std::memcmp(path.constData(), directory.constData(), size_t(length)) == 0 &&
           (path.size() == length || path.at(length) == '/');
}

QByteArray realPathOf(int fd, const QByteArray &path)
{
    char buffer[PATH_MAX];
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(handle.constData(), buffer, sizeof buffer);
    if (size > 0 && size < ssize_t(sizeof buffer) && buffer[0] == '/')
        return QByteArray(buffer, PathIndex(size));
    return realPathOr(path); // no /proc
}

QByteArray realPathOr(const QByteArray &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : path;
}
