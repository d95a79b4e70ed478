#include "system/directories_beneath.h"

#include "system/directories.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Enough for the directories that every application's entries share (a language's LC_MESSAGES,
// an icon size), and never more than a small part of the descriptors the process may hold: the
// walks need one per level.
int recentBound()
{
    struct rlimit limit {
    };
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    return int(std::min<rlim_t>(512, soft / 8));
}

} // namespace

DirectoriesBeneath::DirectoriesBeneath(QByteArray root)
    : m_root(std::move(root)), m_recentBound(recentBound())
{
}

void DirectoriesBeneath::leaveLevel()
{
    Level &level = m_levels.back();
    if (m_recentBound > 0 && level.fd.valid()) {
        if (m_recent.size() >= size_t(m_recentBound)) {
            // Forget the older half at once, so that the cost of choosing is shared out.
            std::vector<quint64> uses;
            uses.reserve(m_recent.size());
            for (const auto &recent : m_recent)
                uses.push_back(recent.second.lastUse);
            std::nth_element(uses.begin(), uses.begin() + long(uses.size() / 2), uses.end());
            const quint64 median = uses[uses.size() / 2];
            for (auto it = m_recent.begin(); it != m_recent.end();)
                it = it->second.lastUse < median ? m_recent.erase(it) : std::next(it);
        }
        m_recent.insert_or_assign(m_path.left(level.end), Recent{std::move(level.fd), ++m_clock});
    }
    m_levels.pop_back();
}

UniqueFd DirectoriesBeneath::openComponent(int parent, const QByteArray &path, const char *name,
                                           bool make)
{
    // A directory left a moment ago is the same directory still: it was opened without
    // following anything, and a descriptor follows the directory, not its name.
    const auto recent = m_recent.find(path);
    if (recent != m_recent.end()) {
        UniqueFd fd = std::move(recent->second.fd);
        m_recent.erase(recent);
        return fd;
    }
    UniqueFd fd(::openat(parent, name, kDirectoryFlags));
    if (fd.valid() || errno != ENOENT || !make)
        return fd;
    if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST)
        return fd;
    fd.reset(::openat(parent, name, kDirectoryFlags));
    return fd;
}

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
        leaveLevel();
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
        UniqueFd fd = openComponent(parent, m_path.left(end), name.constData(), make);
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
