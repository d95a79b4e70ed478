// The one tree walk, with openat and getdents64 instead of a directory stream: the mirroring's of
// a source tree on the system, the preview's sweep of links, and the clearing's of a target tree
// through a DirectoryReader (the system, or a preview's view of it), post order for whoever asks.
//
// Each directory is listed whole before anything below it is entered. Its list (the entries to
// hand over or enter, packed as kind, name length, name, NUL) is appended to one buffer that
// every level shares, and cut back when the level is left, as the path below the root is: a tree
// of any depth costs memory in proportion to what is still to be walked, never stack, and an
// entry costs no allocation. The trade-off is one descriptor held per level, as a recursive walk
// would; the run raises its open-file limit for it, and a directory that cannot be opened is a step
// of its own instead of the walk failing.

#include "system/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace
{

enum EntryKind : char { Skip, Visit, VisitLink, Enter, DirectoryLink, Special, Hidden, Link };

// A name this long or longer is kept with this length and measured when handed over.
constexpr size_t kLongName = 255;

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// d_type answers for almost every entry without a stat; only links, whose target decides, and
// file systems that leave d_type unknown cost one.
EntryKind classifyForMirroring(int dirFd, const char *name, unsigned char type, bool followLinks)
{
    if (name[0] == '.') // hidden, and "." and ".."
        return isDotOrDotDot(name) ? Skip : Hidden;
    switch (entryType(dirFd, name, type)) {
    case DT_REG:
        return Visit;
    case DT_DIR:
        return Enter;
    case DT_LNK: {
        if (!followLinks)
            return Link;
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

EntryKind classifyEverything(int dirFd, const char *name, unsigned char type)
{
    switch (entryType(dirFd, name, type)) {
    case DT_DIR:
        return Enter;
    case DT_LNK:
        return VisitLink;
    default:
        return Visit;
    }
}

EntryKind classifyLinks(int dirFd, const char *name, unsigned char type)
{
    if (isDotOrDotDot(name))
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

} // namespace

/// One directory of the walk, listed, with how far it has been handled.
struct TreeWalk::Level {
    UniqueFd fd;
    PathIndex begin = 0;        // where its entries start in the shared list
    PathIndex next = 0;         // where its next entry starts there
    PathIndex end = 0;          // where its entries end there
    PathIndex relativeBase = 0; // the length of its own path below the walked directory
    PathIndex nameAt = 0;       // where its name starts in the entries of the level above
    int shown = 0;              // its entries that are not hidden
};

void ListedEntries::add(const char *name, unsigned char type)
{
    m_walk.append(name, type);
}

TreeWalk::TreeWalk(Mode mode, UniqueFd root, DirectoryReader *reader, const QByteArray &rootPath)
    : m_mode(mode), m_reader(reader)
{
    if (!root.valid())
        return;
    if (reader)
        m_rootBase = withTrailingSlash(rootPath);
    m_relative.reserve(256);
    m_entries.reserve(1024);
    m_stack.push_back(Level{std::move(root)});
    list(m_stack.back());
}

TreeWalk::TreeWalk(TreeWalk &&) noexcept = default;
TreeWalk::~TreeWalk() = default;

TreeWalk TreeWalk::files(UniqueFd root, const QByteArray &rootPath)
{
    return filesIn(Mode::Files, std::move(root), rootPath);
}

TreeWalk TreeWalk::filesLinksUnfollowed(UniqueFd root, const QByteArray &rootPath)
{
    return filesIn(Mode::FilesLinksUnfollowed, std::move(root), rootPath);
}

TreeWalk TreeWalk::filesIn(Mode mode, UniqueFd root, const QByteArray &rootPath)
{
    TreeWalk walk(mode, std::move(root), nullptr, {});
    if (!walk.m_stack.empty()) {
        walk.m_relative = rootPath;
        walk.m_stack.back().relativeBase = rootPath.size();
    }
    return walk;
}

TreeWalk TreeWalk::links(UniqueFd root)
{
    return TreeWalk(Mode::Links, std::move(root), nullptr, {});
}

TreeWalk TreeWalk::entries(int rootFd, const QByteArray &rootPath, DirectoryReader &reader)
{
    return TreeWalk(Mode::Entries, UniqueFd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0)), &reader,
                    rootPath);
}

void TreeWalk::append(const char *name, unsigned char type)
{
    Level &level = m_stack.back();
    const int dirFd = level.fd.get();
    // The classification is chosen per walk, not per entry: the branch always goes one way.
    const EntryKind kind = m_mode == Mode::Files ? classifyForMirroring(dirFd, name, type, true)
                           : m_mode == Mode::FilesLinksUnfollowed
                               ? classifyForMirroring(dirFd, name, type, false)
                           : m_mode == Mode::Links ? classifyLinks(dirFd, name, type)
                                                   : classifyEverything(dirFd, name, type);
    if (kind == Skip)
        return;
    if (kind != Hidden)
        ++level.shown;
    const size_t length = std::strlen(name);
    m_entries.push_back(kind);
    // Kept with the name, so that handing it over measures it no more (NAME_MAX is 255).
    m_entries.push_back(static_cast<char>(std::min<size_t>(length, kLongName)));
    m_entries.insert(m_entries.end(), name, name + length + 1);
}

const QByteArray &TreeWalk::pathOf(const QByteArray &relative)
{
    m_path.truncate(0);
    m_path.append(m_rootBase);
    if (relative.isEmpty())
        m_path.chop(m_path.size() > 1 ? 1 : 0);
    else
        m_path.append(relative);
    return m_path;
}

void TreeWalk::list(Level &level)
{
    level.begin = level.next = PathIndex(m_entries.size());
    if (m_reader) {
        // Types as the reader tells them: what the run would have put there.
        ListedEntries entries(*this);
        errno = 0;
        if (!m_reader->list(level.fd.get(), pathOf(m_relative), entries))
            m_listError = errno != 0 ? errno : EIO;
    } else {
        // A listing that fails part way keeps what it had read, and says so.
        errno = 0;
        if (!listEntries(level.fd.get(), [this](const char *name, unsigned char type) {
                append(name, type);
                return true;
            }))
            m_listError = errno != 0 ? errno : EIO;
    }
    level.end = PathIndex(m_entries.size());
}

TreeStep TreeWalk::next()
{
    m_fd = -1;
    m_error = 0;
    m_isLink = false;
    if (m_listError != 0 && m_stack.size() == 1 && !m_leaving && !m_offered.valid()) {
        // The walked directory's own listing, told at the first step.
        m_error = std::exchange(m_listError, 0);
        m_fd = m_stack.back().fd.get();
        return TreeStep::ListingFailed;
    }
    if (m_leaving) {
        m_leaving = false;
        m_entries.resize(size_t(m_stack.back().begin));
        m_stack.pop_back(); // closes its descriptor
    }
    if (m_offered.valid()) {
        // The directory offered is entered: its path is the relative path as it stands.
        m_stack.push_back(Level{std::move(m_offered), 0, 0, 0, m_relative.size(), m_offeredName});
        list(m_stack.back());
        if (m_listError != 0) {
            m_error = std::exchange(m_listError, 0);
            m_dirFd = m_stack[m_stack.size() - 2].fd.get();
            m_name = m_entries.data() + m_offeredName;
            m_fd = m_stack.back().fd.get();
            return TreeStep::ListingFailed;
        }
        if (m_stack.back().shown == 0) {
            m_dirFd = m_stack[m_stack.size() - 2].fd.get();
            m_name = m_entries.data() + m_offeredName;
            return TreeStep::Empty;
        }
    }
    while (!m_stack.empty()) {
        Level &level = m_stack.back();
        if (level.next >= level.end) {
            if (m_stack.size() == 1) {
                m_stack.pop_back();
                break;
            }
            m_leaving = true;
            m_relative.truncate(level.relativeBase);
            m_dirFd = m_stack[m_stack.size() - 2].fd.get();
            m_name = m_entries.data() + level.nameAt;
            m_fd = level.fd.get();
            return TreeStep::Left;
        }
        const auto kind = static_cast<EntryKind>(m_entries[size_t(level.next)]);
        const auto kept = static_cast<unsigned char>(m_entries[size_t(level.next) + 1]);
        const PathIndex nameAt = level.next + 2;
        const char *name = m_entries.data() + nameAt;
        const auto nameLength = kept < kLongName ? PathIndex(kept) : PathIndex(std::strlen(name));
        level.next += 2 + nameLength + 1;
        // One resize and a copy: this runs once per entry.
        const PathIndex base = level.relativeBase;
        m_relative.resize(base + (base > 0 ? 1 : 0) + nameLength);
        char *tail = m_relative.data() + base;
        if (base > 0)
            *tail++ = '/';
        std::memcpy(tail, name, size_t(nameLength));
        m_dirFd = level.fd.get();
        m_name = name;
        m_isLink = kind == VisitLink || kind == Link;
        switch (kind) {
        case Link:
            return TreeStep::Link;
        case Visit:
        case VisitLink:
            return TreeStep::File;
        case Special:
            return TreeStep::Special;
        case Hidden:
            return TreeStep::Hidden;
        case DirectoryLink:
            return TreeStep::DirectoryLink;
        default:
            break;
        }
        UniqueFd sub = m_reader ? m_reader->openSubdirectory(m_dirFd, name, pathOf(m_relative))
                                : openSubdirectoryAt(m_dirFd, name);
        if (!sub.valid()) {
            m_error = errno;
            return TreeStep::NotEntered;
        }
        m_offered = std::move(sub);
        m_offeredName = nameAt;
        m_fd = m_offered.get();
        return TreeStep::Directory;
    }
    return TreeStep::End;
}

void TreeWalk::skip()
{
    m_offered.reset();
}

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

UniqueFd openSubdirectoryAt(int dirFd, const char *name)
{
    return UniqueFd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
