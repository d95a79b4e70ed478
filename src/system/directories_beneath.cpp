// The directories below a fixed one, opened one component at a time and never through a link.
//
// Every link is made, read, exchanged and removed relative to a descriptor of its directory, so
// no link placed by anyone on the way can lead a write out of the target tree. Opening a path
// component by component costs a call per level; the trade-off is a tree of the descriptors
// already opened, kept for the run up to a bound, since every application's entries meet the
// same directories (a language's LC_MESSAGES, an icon size) again and again. When the bound is
// reached, the half used least recently goes: the directories every application meets stay open,
// and stay known as made by this run, while one application's own go.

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

// The root and what holds it are the system's own, and followed.
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Up to this many subdirectories, one is found by comparing names rather than by its hash.
constexpr size_t kFewChildren = 16;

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

/// Makes the directory `name` in `parentFd` and opens it, marked as this program's at once, so
/// that a run killed later still leaves it recognisable as its own; invalid, with errno set, when
/// mkdirat failed (EEXIST: something is there already) or what it made could not be opened.
UniqueFd makeOwnDirectory(int parentFd, const char *name)
{
    if (::mkdirat(parentFd, name, kSystemDirectoryMode) != 0)
        return UniqueFd();
    UniqueFd fd(::openat(parentFd, name, kDirectoryFlags));
    if (fd.valid())
        markOwnDirectory(fd.get());
    return fd;
}

/// The directory `root` (absolute, clean), opened following links; with `make`, made where
/// missing together with every missing directory above it, each marked as it is made. `made`
/// tells whether `root` itself is new; when it cannot be had, invalid and `error` says why.
UniqueFd openRoot(const QByteArray &root, bool make, bool &made, int &error)
{
    made = false;
    UniqueFd fd(::open(root.constData(), kRootFlags));
    error = fd.valid() ? 0 : errno;
    if (fd.valid() || error != ENOENT || !make)
        return fd;
    // Up to the nearest directory there is, then down again, making each one on the way.
    std::vector<PathIndex> missing{root.size()}; // where each missing name ends, deepest first
    for (;;) {
        const PathIndex slash = root.lastIndexOf('/', missing.back() - 1);
        fd.reset(::open(slash > 0 ? root.left(slash).constData() : "/", kRootFlags));
        error = fd.valid() ? 0 : errno;
        if (fd.valid() || error != ENOENT || slash <= 0)
            break;
        missing.push_back(slash);
    }
    for (auto end = missing.rbegin(); fd.valid() && end != missing.rend(); ++end) {
        const PathIndex start = root.lastIndexOf('/', *end - 1) + 1;
        const QByteArray name = root.mid(start, *end - start);
        UniqueFd next = makeOwnDirectory(fd.get(), name.constData());
        made = next.valid();
        error = made ? 0 : errno;
        // Made meanwhile by someone else, which is not this program's; or not a directory at all.
        if (error == EEXIST) {
            next.reset(::openat(fd.get(), name.constData(), kRootFlags));
            error = next.valid() ? 0 : ENOTDIR;
        }
        fd = std::move(next);
    }
    return fd;
}

} // namespace

/// One open directory of the tree, with the subdirectories opened below it.
struct DirectoriesBeneath::Node {
    QByteArray path; // absolute
    UniqueFd fd;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    std::unordered_map<std::string_view, Node *> byName; // the children, by the name in their path
    std::uint64_t used = 0;   // the clock of the last call that gave it or went through it
    std::uint64_t latest = 0; // in a prune: the latest use of it or of anything below it
    bool made = false;        // by this tree: root's, and holding only what this run put there
    bool onTheWay = false;    // in a prune: the current directory or one above it
    bool kept = false;        // in a prune: stays open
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
        std::memcmp(m_current->path.constData(), path.constData(), size_t(length)) == 0) {
        m_current->used = ++m_clock;
        return {m_current->fd.get(), 0, {}, -1, m_current->made};
    }
    ++m_clock;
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
        bool made = false;
        int error = 0;
        UniqueFd fd = openRoot(m_root, make, made, error);
        if (!fd.valid()) {
            m_failedPath = m_root;
            return {-1, error, {}, -1};
        }
        m_top = std::make_unique<Node>();
        m_top->path = m_root;
        m_top->fd = std::move(fd);
        m_top->made = made;
        m_current = m_top.get();
        m_open = 1;
    }
    // Up from the last directory to the nearest one on the way, then down.
    Node *node = m_current;
    while (node->parent && !startsWithDirectory(path, length, node->path))
        node = node->parent;
    node->used = m_clock;
    while (node->path.size() < length) {
        const PathIndex start = node->path.size() + 1;
        const auto *slash = static_cast<const char *>(
            std::memchr(path.constData() + start, '/', size_t(length - start)));
        const PathIndex end = slash ? PathIndex(slash - path.constData()) : length;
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
        node->used = m_clock;
    }
    m_current = node;
    return {node->fd.get(), 0, {}, -1, node->made};
}

DirectoriesBeneath::Node *DirectoriesBeneath::child(Node *parent, const QByteArray &path,
                                                    PathIndex start, PathIndex end, bool make,
                                                    int &error)
{
    // A view of the name, not a copy: looked up once per directory the walk changes to.
    const std::string_view name(path.constData() + start, size_t(end - start));
    if (parent->children.size() <= kFewChildren) {
        // Most directories hold a few: comparing names costs less than hashing one.
        for (const std::unique_ptr<Node> &known : parent->children)
            if (size_t(known->path.size() - start) == name.size() &&
                known->path.at(start) == name.front() &&
                std::memcmp(known->path.constData() + start, name.data(), name.size()) == 0)
                return known.get();
    } else if (const auto known = parent->byName.find(name); known != parent->byName.end()) {
        return known->second;
    }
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
        node->fd = makeOwnDirectory(parent->fd.get(), ownName);
        node->made = node->fd.valid();
        if (!node->made && errno == EEXIST)
            node->fd.reset(::openat(parent->fd.get(), ownName, kDirectoryFlags));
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
    // Every node, level by level: each after its parent, so that going through them backwards
    // gives a node's latest use from its children's, and forwards decides a parent first.
    std::vector<Node *> nodes;
    nodes.reserve(size_t(m_open));
    nodes.push_back(m_top.get());
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node *node = nodes[i];
        node->latest = node->used;
        node->onTheWay = false;
        for (const std::unique_ptr<Node> &child : node->children)
            nodes.push_back(child.get());
    }
    for (Node *node = m_current; node; node = node->parent)
        node->onTheWay = true;
    std::vector<std::uint64_t> uses;
    uses.reserve(nodes.size());
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        Node *node = *it;
        if (node->parent)
            node->parent->latest = std::max(node->parent->latest, node->latest);
        if (!node->onTheWay)
            uses.push_back(node->latest);
    }
    if (uses.empty())
        return;
    // What has not been used since the median goes, with all below it: at least half of what is
    // off the way, which spreads the cost of a prune over as many opens. The way is needed to go
    // on from there; nothing on it lies below a node that goes.
    auto median = uses.begin() + std::ptrdiff_t(uses.size() / 2);
    std::nth_element(uses.begin(), median, uses.end());
    const std::uint64_t stale = *median;
    // Decided first, from the top down, and only then freed: a node that goes is not looked at.
    std::vector<Node *> kept;
    kept.reserve(nodes.size());
    for (Node *node : nodes) {
        node->kept =
            !node->parent || (node->parent->kept && (node->onTheWay || node->latest > stale));
        if (node->kept)
            kept.push_back(node);
    }
    for (Node *node : kept) {
        auto &children = node->children;
        const PathIndex start = node->path.size() + 1;
        size_t staying = 0;
        for (std::unique_ptr<Node> &child : children) {
            if (child->kept) {
                children[staying++] = std::move(child);
                continue;
            }
            node->byName.erase(std::string_view(child->path.constData() + start,
                                                size_t(child->path.size() - start)));
            destroyTree(std::move(child));
        }
        children.resize(staying);
    }
    m_open = int(kept.size());
}
