#include "system/directories_beneath.h"

#include "system/directories.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// Opens `name` in `dirFd` as a directory, making it first when missing and `make` holds; the
/// descriptor, or -1 with errno set.
int openComponent(int dirFd, const char *name, bool make)
{
    const int fd = ::openat(dirFd, name, kDirectoryFlags);
    if (fd >= 0 || errno != ENOENT || !make)
        return fd;
    if (::mkdirat(dirFd, name, 0777) != 0 && errno != EEXIST)
        return -1;
    return ::openat(dirFd, name, kDirectoryFlags);
}

} // namespace

DirectoriesBeneath::DirectoriesBeneath(QByteArray root) : m_root(std::move(root)) {}

DirectoriesBeneath::Opened DirectoriesBeneath::open(const QByteArray &path, PathIndex length,
                                                    bool make)
{
    // A failure stands for everything below the directory that failed.
    if (!m_failedPath.isEmpty() && (m_failureMade || !make) && length >= m_failedPath.size() &&
        std::memcmp(path.constData(), m_failedPath.constData(), size_t(m_failedPath.size())) == 0 &&
        (length == m_failedPath.size() || path.at(m_failedPath.size()) == '/'))
        return m_failure;
    m_failedPath.clear();
    Opened opened = openBelow(path, length, make);
    if (opened.fd < 0) {
        m_failure = opened;
        m_failureMade = make;
    }
    return opened;
}

DirectoriesBeneath::Opened DirectoriesBeneath::openBelow(const QByteArray &path, PathIndex length,
                                                         bool make)
{
    // Keep the levels that are a prefix of the path asked for, at a component's end.
    while (!m_levels.empty()) {
        const PathIndex end = m_levels.back().end;
        if (end <= length && std::memcmp(path.constData(), m_path.constData(), size_t(end)) == 0 &&
            (end == length || path.at(end) == '/'))
            break;
        m_levels.pop_back();
    }
    if (!m_levels.empty() && m_levels.back().end == length)
        return {m_levels.back().fd.get(), 0, {}}; // the common case: the last entry's directory
    m_path = path.left(length);
    if (m_levels.empty()) {
        // The root is the system's and may be a link; only below it is nothing followed.
        UniqueFd fd(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid() && errno == ENOENT && make) {
            if (const int error = makeDirectoryWithParents(m_root)) {
                m_failedPath = m_root;
                return {-1, error, {}};
            }
            fd.reset(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (!fd.valid()) {
            const int error = errno;
            m_failedPath = m_root;
            return {-1, error, {}};
        }
        m_levels.push_back({m_root.size(), std::move(fd)});
    }
    while (m_levels.back().end < length) {
        const PathIndex start = m_levels.back().end + 1;
        PathIndex end = m_path.indexOf('/', start);
        if (end < 0)
            end = length;
        const QByteArray name = m_path.mid(start, end - start);
        const int parent = m_levels.back().fd.get();
        UniqueFd fd(openComponent(parent, name.constData(), make));
        if (!fd.valid()) {
            int error = errno;
            m_failedPath = m_path.left(end);
            QByteArray blocker;
            struct stat status {
            };
            if ((error == ELOOP || error == ENOTDIR) &&
                ::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode)) {
                error = ELOOP;
                blocker = m_failedPath;
            }
            return {-1, error, blocker, parent};
        }
        m_levels.push_back({end, std::move(fd)});
    }
    return {m_levels.back().fd.get(), 0, {}};
}
