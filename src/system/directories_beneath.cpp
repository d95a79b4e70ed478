// The directories below a fixed one, opened one component at a time and never through a link.
//
// Every link is made, read, exchanged and removed relative to a descriptor of its directory, so
// no link placed by anyone on the way can lead a write out of the target tree. Opening a path
// component by component costs a call per level; the trade-off is a tree of the descriptors
// already opened, kept for the run up to a bound, since every application's entries meet the
// same directories (a language's LC_MESSAGES, an icon size) again and again.

#include "system/directories_beneath.h"

#include "system/directory_mark.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unordered_map>

namespace
{

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Enough for the directories that every application's entries share (a language's LC_MESSAGES,
// an icon size), and never more than a small part of the descriptors the process may hold: the
// walks need one per level.
int openBound()
{
    struct rlimit limit {
    };
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    return int(std::min<rlim_t>(512, soft / 8));
}

/// True when `path` holds `prefix` as its first `length` bytes, ending at a component's end.
bool startsWithDirectory(const QByteArray &path, PathIndex pathLength, const QByteArray &prefix)
{
    const PathIndex length = prefix.size();
    return length <= pathLength &&
           std::memcmp(path.constData(), prefix.constData(), size_t(length)) == 0 &&
           (length == pathLength || path.at(length) == '/');
}

} // namespace

/// One open directory of the tree, with the subdirectories opened below it.
struct DirectoriesBeneath::Node {
    QByteArray path; // absolute
    UniqueFd fd;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    std::unordered_map<std::string_view, Node *> byName; // the children, by the name in their path
    bool made = false; // by this tree: root's, and holding only what this run put there
};

DirectoriesBeneath::DirectoriesBeneath(QByteArray root)
    : m_root(std::move(root)), m_bound(openBound())
{
}

namespace
{

/// Frees a tree of nodes without recursion, however deep it is.
template <typename Node> void destroyTree(std::unique_ptr<Node> top)
{
    std::vector<std::unique_ptr<Node>> pending;
    if (top)
        pending.push_back(std::move(top));
    while (!pending.empty()) {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<Node> &child : node->children)
            pending.push_back(std::move(child));
    }
}

} // namespace

DirectoriesBeneath::~DirectoriesBeneath()
{
    destroyTree(std::move(m_top));
}

DirectoriesBeneath::Opened DirectoriesBeneath::open(const QByteArray &path, PathIndex length,
                                                    bool make)
{
    // A failure stands for everything below the directory that failed, until another call.
    if (!m_failedPath.isEmpty()) {
        if ((m_failureMade || !make) && startsWithDirectory(path, length, m_failedPath))
            return m_failure;
        m_failedPath.clear();
    }
    // The directory of the last call again, as for the entries of one directory in a row.
    if (m_current && m_current->path.size() == length &&
        std::memcmp(m_current->path.constData(), path.constData(), size_t(length)) == 0)
        return {m_current->fd.get(), 0, {}, -1, m_current->made};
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
    if (!m_top) {
        // The root is the system's and may be a link; only below it is nothing followed.
        UniqueFd fd(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid() && errno == ENOENT && make) {
            if (const int error = makeDirectoryWithParents(m_root)) {
                m_failedPath = m_root;
                return {-1, error, {}, -1};
            }
            fd.reset(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (!fd.valid()) {
            const int error = errno;
            m_failedPath = m_root;
            return {-1, error, {}, -1};
        }
        m_top = std::make_unique<Node>();
        m_top->path = m_root;
        m_top->fd = std::move(fd);
        m_current = m_top.get();
        m_open = 1;
    }
    // Up from the last directory to the nearest one on the way, then down.
    Node *node = m_current;
    while (node->parent && !startsWithDirectory(path, length, node->path))
        node = node->parent;
    while (node->path.size() < length) {
        const PathIndex start = node->path.size() + 1;
        PathIndex end = path.indexOf('/', start);
        if (end < 0 || end > length)
            end = length;
        int error = 0;
        m_current = node; // what a prune keeps
        Node *next = child(node, path, start, end, make, error);
        if (!next) {
            m_current = node;
            m_failedPath = path.left(end);
            QByteArray blocker;
            struct stat status {
            };
            if ((error == ELOOP || error == ENOTDIR) &&
                ::fstatat(node->fd.get(), m_failedPath.constData() + start, &status,
                          AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode)) {
                error = ELOOP;
                blocker = m_failedPath;
            }
            return {-1, error, blocker, node->fd.get()};
        }
        node = next;
    }
    m_current = node;
    return {node->fd.get(), 0, {}, -1, node->made};
}

DirectoriesBeneath::Node *DirectoriesBeneath::child(Node *parent, const QByteArray &path,
                                                    PathIndex start, PathIndex end, bool make,
                                                    int &error)
{
    // A view of the name, not a copy: looked up once per directory the walk changes to.
    const auto known =
        parent->byName.find(std::string_view(path.constData() + start, size_t(end - start)));
    if (known != parent->byName.end())
        return known->second;
    if (m_open >= m_bound)
        prune();
    auto node = std::make_unique<Node>();
    node->path = path.left(end);
    const char *ownName = node->path.constData() + start;
    // In a directory this tree made, a name is missing unless this run made it: make it first,
    // and open what is there only when it is (mkdirat never takes a place).
    if (!(parent->made && make))
        node->fd.reset(::openat(parent->fd.get(), ownName, kDirectoryFlags));
    if (!node->fd.valid() && (parent->made || errno == ENOENT) && make) {
        node->made = ::mkdirat(parent->fd.get(), ownName, kSystemDirectoryMode) == 0;
        if (node->made || errno == EEXIST)
            node->fd.reset(::openat(parent->fd.get(), ownName, kDirectoryFlags));
        // Marked at once, so that a run killed later still leaves it recognisable as its own.
        if (node->made && node->fd.valid())
            markOwnDirectory(node->fd.get());
        node->made = node->made && node->fd.valid();
    }
    if (!node->fd.valid()) {
        error = errno;
        return nullptr;
    }
    node->parent = parent;
    parent->byName.emplace(std::string_view(ownName, size_t(end - start)), node.get());
    parent->children.push_back(std::move(node));
    ++m_open;
    return parent->children.back().get();
}

void DirectoriesBeneath::prune()
{
    // Everything off the current directory's way goes at once, so the cost of choosing is
    // shared out; the way itself is needed to go on from there.
    for (Node *keep = m_current; keep; keep = keep->parent) {
        Node *parent = keep->parent;
        if (!parent)
            break;
        auto &siblings = parent->children;
        for (auto it = siblings.begin(); it != siblings.end();) {
            if (it->get() == keep) {
                ++it;
            } else {
                destroyTree(std::move(*it));
                it = siblings.erase(it);
            }
        }
        parent->byName.clear();
        const PathIndex start = parent->path.size() + 1;
        parent->byName.emplace(
            std::string_view(keep->path.constData() + start, size_t(keep->path.size() - start)),
            keep);
    }
    for (std::unique_ptr<Node> &child : m_current->children)
        destroyTree(std::move(child));
    m_current->children.clear();
    m_current->byName.clear();
    m_open = 0;
    for (Node *node = m_current; node; node = node->parent)
        ++m_open;
}
