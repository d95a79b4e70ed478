// Every judgement of whether what lies below the applications root may be linked: the way from
// "/" to that root, each application's `info`, the way down to each source tree's top, each
// directory the walk enters, each file and link it meets, and each link to a directory. A way is
// followed one component at a time (followTrustedWay), never through a link unseen, with one
// shortcut for the common case, an alias within its own tree: a link whose content is of the plain
// form is judged by looking at its names from the link's own directory, each with an fstatat that
// follows nothing, instead of an open and a stat at each step. Such a look resolves the names
// before the last as the kernel does, and stands for following the way only while all of these
// hold:
//   1. every directory the content climbs to is an ancestor of the link below the source's top,
//      and the walk checked each one when it entered it (whoElseCanChangeDirectory), so only root
//      can change it;
//   2. only root can change the directories before the link, those the walk came through, nor
//      the link itself, so no one else can swap a name on the way between the look and the use;
//   3. the content is of the plain form (LinkContentForm: "../" as many times as it climbs, then
//      names, none empty or hidden), so its text names just those directories and then names
//      below them, each looked at before the next is resolved through it (a link to a file) or
//      entered and checked by the walk (a link to a directory, judged once the walk is over);
//   4. what the kernel resolves is then what was looked at.
// A content of any other form, or one whose look finds anything others can change, has its way
// followed, which decides and tells why.
//
// What is above a source (the application's directory, its entries directory, links among them)
// is looked at once per application rather than once per rule: the steps of the last way stay
// open, like a stack, and a new source reuses those its path shares.

#include "exposure/source_trust.h"

#include "exposure/mirror_state.h"
#include "system/directories.h"
#include "system/layout.h"
#include "system/link_content.h"
#include "system/place_look.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

/// True when `error` kept a directory closed that the next run may open (EIO, EMFILE, ENOMEM),
/// not one that is missing or no directory.
bool mayPass(int error)
{
    return error != 0 && error != ENOENT && error != ENOTDIR && error != ELOOP;
}

/// Where the directory that holds the entry really is.
QByteArray realDirectoryOf(const Mirror &mirror, const TreeEntry &entry)
{
    const PathIndex slash = entry.relativePath.lastIndexOf('/');
    return slash < 0 ? mirror.realBase.left(mirror.realBase.size() - 1)
                     : mirror.realBase + entry.relativePath.left(slash);
}

/// How many directories below the source's top the entry lies: the climb its content may take.
int depthOf(const TreeEntry &entry)
{
    // Asked of every link a walk meets: a search per "/" rather than a look at every byte.
    int depth = 0;
    const char *at = entry.relativePath.constData();
    const char *const end = at + entry.relativePath.size();
    while ((at = static_cast<const char *>(std::memchr(at, '/', size_t(end - at))))) {
        ++depth;
        ++at;
    }
    return depth;
}

// The names of a link's content that lookAtPlainWay looks at, each from the link's directory.
constexpr int kMostNamesLookedAt = 8;

/// What the shortcut's looks vouch for.
enum class PlainWay {
    TrustedFile,  ///< a regular file, the link and every name on the way root's alone
    ToADirectory, ///< a directory, every name before it one: the walk checks them, once it is over
    NotVouched,   ///< anything else: the way is followed
};

/// Looks at the link `entry` as the shortcut has it: the link itself (root's), its content (of
/// the plain form, climbing no higher than the source), then each name after the climb, a
/// directory before the last, each root's alone up to a regular file. What it found is kept in
/// `look` when the last name is a directory.
PlainWay lookAtPlainWay(const TreeEntry &entry, SourceLinkLook &look)
{
    struct stat &link = look.link;
    if (::fstatat(entry.dirFd, entry.name, &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode) || link.st_uid != 0)
        return PlainWay::NotVouched;
    char content[PATH_MAX];
    const ssize_t size = ::readlinkat(entry.dirFd, entry.name, content, sizeof content - 1);
    if (size <= 0 || size >= ssize_t(sizeof content - 1))
        return PlainWay::NotVouched;
    const LinkContentForm form = linkContentFormOf(content, size_t(size));
    if (!form.isPlainWithin(depthOf(entry)))
        return PlainWay::NotVouched;
    content[size] = '\0';
    // Each name looked at from the link's directory without following it, as the shortcut has it.
    // Each look resolves the whole way again: past a few names, a step at a time costs less.
    struct stat &status = look.last;
    int names = 0;
    for (char *name = content + 3 * form.climb; ++names <= kMostNamesLookedAt;) {
        char *slash = static_cast<char *>(std::memchr(name, '/', size_t(content + size - name)));
        if (slash)
            *slash = '\0';
        if (::fstatat(entry.dirFd, content, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return PlainWay::NotVouched;
        if (!slash && S_ISDIR(status.st_mode)) {
            look.plainToADirectory = true;
            look.content = QByteArray(content, PathIndex(size));
            return PlainWay::ToADirectory;
        }
        const bool trusted = (slash ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)) &&
                             whoElseCanChange(status, entry.dirFd, content).isEmpty();
        if (!slash || !trusted)
            return trusted ? PlainWay::TrustedFile : PlainWay::NotVouched;
        *slash = '/';
        name = slash + 1;
    }
    return PlainWay::NotVouched;
}

/// The directory, below the source, that the relative `content` of the plain form, `climb` ".."
/// first, of a link in the directory `linkDir` (below the source, "" for its top) names.
QByteArray plainTargetOf(const QByteArray &content, int climb, const QByteArray &linkDir)
{
    QByteArray kept = linkDir;
    for (int i = 0; i < climb; ++i)
        kept.truncate(std::max(PathIndex(0), kept.lastIndexOf('/')));
    const QByteArray names = content.mid(3 * climb);
    return kept.isEmpty() ? names : kept + '/' + names;
}

} // namespace

WayEnd followApplicationsRootWay()
{
    return followTrustedPath(QByteArray(kApplicationsRoot).mid(1));
}

WayEnd followInfoWay(int rootFd, const QByteArray &name)
{
    return followTrustedWay(rootFd, QByteArray(kApplicationsRoot), name + "/info");
}

const SourceTrust::Step &SourceTrust::stepFor(const QByteArray &path)
{
    if (m_steps.empty()) {
        // The way to the root is checked from "/", a link there followed, as its listing is.
        WayEnd way = followApplicationsRootWay();
        Step root{QByteArray(kApplicationsRoot), UniqueFd(), way.realPath, way.untrusted, 0, {}};
        if (way.fd.valid() && S_ISDIR(way.status.st_mode)) {
            root.fd = std::move(way.fd);
        } else if (mayPass(way.error)) {
            root.error = way.error;
            root.unopened = root.path;
        }
        m_steps.push_back(std::move(root));
    }
    while (m_steps.size() > 1 && !liesBelow(path, m_steps.back().path))
        m_steps.pop_back();
    while (m_steps.back().path != path) {
        const Step &above = m_steps.back();
        const PathIndex from = above.path.size() + 1;
        const PathIndex slash = path.indexOf('/', from);
        Step step{path.left(slash < 0 ? path.size() : slash),
                  UniqueFd(),
                  {},
                  above.untrusted,
                  0,
                  above.unopened};
        if (above.fd.valid() && step.untrusted.path.isEmpty()) {
            WayEnd way = followTrustedWay(above.fd.get(), above.realPath, step.path.mid(from));
            step.untrusted = way.untrusted;
            if (way.fd.valid() && S_ISDIR(way.status.st_mode)) {
                step.fd = std::move(way.fd);
                step.realPath = way.realPath;
            } else if (mayPass(way.error)) {
                step.error = way.error;
                step.unopened = step.path;
            }
        }
        m_steps.push_back(std::move(step));
    }
    return m_steps.back();
}

SourceRoot SourceTrust::open(const QByteArray &sourceDir)
{
    SourceRoot root;
    static const QByteArray apps = withTrailingSlash(kApplicationsRoot);
    if (!sourceDir.startsWith(apps)) {
        // Outside the applications root there is no way to vouch for: the tree itself is checked.
        root.fd.reset(::open(sourceDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {
        };
        if (!root.fd.valid() || ::fstat(root.fd.get(), &status) != 0) {
            root.fd.reset();
            return root;
        }
        const QString reason = whoElseCanChange(status, root.fd.get());
        if (!reason.isEmpty()) {
            root.untrusted = {sourceDir, reason};
            root.fd.reset();
            return root;
        }
        root.realPath = realPathOf(root.fd.get(), sourceDir);
        return root;
    }
    const Step &above = stepFor(directoryOf(sourceDir));
    root.untrusted = above.untrusted;
    if (!root.untrusted.path.isEmpty())
        return root;
    if (!above.fd.valid()) {
        // Handed on with the first source below the directory that stayed closed only.
        for (Step &step : m_steps)
            if (!above.unopened.isEmpty() && step.path == above.unopened)
                root.error = std::exchange(step.error, 0);
        root.unopened = above.unopened;
        return root;
    }
    WayEnd way = followTrustedWay(above.fd.get(), above.realPath,
                                  sourceDir.mid(above.path.size() + 1), true);
    root.untrusted = way.untrusted;
    if (!way.fd.valid() && mayPass(way.error)) {
        root.error = way.error;
        root.unopened = sourceDir;
    }
    if (!way.fd.valid() || !S_ISDIR(way.status.st_mode))
        return root;
    root.fd = std::move(way.fd);
    root.realPath = way.realPath;
    return root;
}

bool SourceTrust::isTrustedEntry(const QByteArray &path)
{
    if (!liesBelow(path, kApplicationsRoot) || path == kApplicationsRoot)
        return false;
    // The steps of the last way serve here too: only where this way parts from it is anything
    // followed again, and the entries of one later application met one after another share theirs.
    const Step &above = stepFor(directoryOf(path));
    if (!above.fd.valid() || !above.untrusted.path.isEmpty())
        return false;
    const WayEnd way =
        followTrustedWay(above.fd.get(), above.realPath, path.mid(above.path.size() + 1));
    if (!way.fd.valid() || !way.untrusted.path.isEmpty())
        return false;
    // A directory is linked only through a link of the entries to it.
    struct stat entry {
    };
    return S_ISREG(way.status.st_mode) ||
           (S_ISDIR(way.status.st_mode) && ::lstat(path.constData(), &entry) == 0 &&
            S_ISLNK(entry.st_mode));
}

QString whoElseCanChangeDirectory(int fd)
{
    struct stat status {
    };
    return ::fstat(fd, &status) == 0 ? whoElseCanChange(status, fd)
                                     : QString::fromLocal8Bit(std::strerror(errno));
}

SourceLinkKind sourceLinkKindOf(const TreeEntry &entry, SourceLinkLook &look)
{
    switch (lookAtPlainWay(entry, look)) {
    case PlainWay::TrustedFile:
        return SourceLinkKind::TrustedFile;
    case PlainWay::ToADirectory: // no name on the way a link: the kernel resolves what was seen
        return SourceLinkKind::Directory;
    case PlainWay::NotVouched:
        break;
    }
    struct stat status {
    };
    if (::fstatat(entry.dirFd, entry.name, &status, 0) != 0)
        return SourceLinkKind::Other; // dangling, or a loop
    return S_ISREG(status.st_mode)   ? SourceLinkKind::File
           : S_ISDIR(status.st_mode) ? SourceLinkKind::Directory
                                     : SourceLinkKind::Other;
}

Untrusted untrustedPartOf(const Mirror &mirror, const TreeEntry &entry, bool shortcutTried)
{
    if (entry.isLink) {
        SourceLinkLook look;
        if (!shortcutTried && lookAtPlainWay(entry, look) == PlainWay::TrustedFile)
            return {};
        const WayEnd way =
            followTrustedWay(entry.dirFd, realDirectoryOf(mirror, entry), entry.name);
        if (way.untrusted.path.isEmpty() && (!way.fd.valid() || !S_ISREG(way.status.st_mode)))
            return {mirror.entryPath, QStringLiteral("it no longer leads to a regular file")};
        return way.untrusted;
    }
    struct stat status {
    };
    if (::fstatat(entry.dirFd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
        return {mirror.entryPath, QStringLiteral("it is no longer a regular file")};
    QString reason = whoElseCanChange(status, entry.dirFd, entry.name);
    if (reason.isEmpty())
        return {};
    return {mirror.entryPath, std::move(reason)};
}

bool judgeDirectoryLink(const Mirror &mirror, const TreeEntry &entry, PendingDirectoryLink &link,
                        Untrusted &untrusted, const char *&skipped, const SourceLinkLook *seen)
{
    // What the shortcut saw is not asked again.
    if (seen && !seen->plainToADirectory)
        seen = nullptr;
    const PlaceLook look = seen ? PlaceLook{PlaceKind::Link, seen->content, 0}
                                : lookAtLinkPlace(entry.dirFd, entry.name);
    if (look.kind != PlaceKind::Link || look.content.isEmpty())
        return false;
    if (look.content.startsWith('/')) {
        skipped = "it is absolute";
        return false;
    }
    const LinkContentForm form =
        linkContentFormOf(look.content.constData(), size_t(look.content.size()));
    if (form.lowest < -depthOf(entry)) {
        skipped = "it climbs above its sub-tree";
        return false;
    }
    // A hidden name is one the walk never enters: nothing there is checked.
    if (form.namesHidden) {
        skipped = "it names a hidden entry";
        return false;
    }
    const PathIndex slash = entry.relativePath.lastIndexOf('/');
    const QByteArray linkDir = slash < 0 ? QByteArray() : entry.relativePath.left(slash);
    link.relativePath = entry.relativePath;
    link.content = look.content;
    // It climbs no higher than the source: of the plain form, it names a directory below it.
    link.target = form.plain ? plainTargetOf(look.content, form.climb, linkDir) : QByteArray();
    struct stat status {
    };
    // A content whose last name is a link again is a chain: its way is followed. The shortcut saw
    // a directory there.
    if (!link.target.isEmpty() && !seen &&
        (::fstatat(entry.dirFd, look.content.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
         S_ISLNK(status.st_mode)))
        link.target.clear();
    if (!link.target.isEmpty()) {
        if (seen)
            status = seen->link;
        else if (::fstatat(entry.dirFd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (QString reason = whoElseCanChange(status, entry.dirFd, entry.name); !reason.isEmpty()) {
            untrusted = {mirror.entryPath, std::move(reason)};
            return false;
        }
        // No name on the shortcut's way is a link: the directory it saw is the one followed.
        if (seen)
            status = seen->last;
        else if (::fstatat(entry.dirFd, entry.name, &status, 0) != 0 || !S_ISDIR(status.st_mode))
            return false;
        link.device = status.st_dev;
        link.inode = status.st_ino;
    } else {
        const QByteArray realDir = realDirectoryOf(mirror, entry);
        const WayEnd way = followTrustedWay(entry.dirFd, realDir, entry.name);
        untrusted = way.untrusted;
        if (!untrusted.path.isEmpty())
            return false;
        if (!way.fd.valid() || !S_ISDIR(way.status.st_mode)) {
            skipped = way.error == ELOOP          ? "its way holds too many links"
                      : way.error == ENAMETOOLONG ? "its way is longer than a path may be"
                                                  : nullptr; // no directory now: not one
            return false;
        }
        // Seen from the system, a file below it is one link more: the kernel follows 40.
        if (way.linksFollowed >= 40) {
            skipped = "its way holds too many links";
            return false;
        }
        if (!way.realPath.startsWith(mirror.realBase)) {
            skipped = "it leads out of its sub-tree, or to its top";
            return false;
        }
        link.target = way.realPath.mid(mirror.realBase.size());
        link.device = way.status.st_dev;
        link.inode = way.status.st_ino;
    }
    // A loop: the walk would meet its own way again below it.
    if (link.target == linkDir || liesBelow(linkDir, link.target) ||
        (linkDir.isEmpty() && link.target.isEmpty())) {
        skipped = "it leads to its own directory or one above it";
        return false;
    }
    return true;
}
