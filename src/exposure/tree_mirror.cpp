// Mirroring one source tree into its target directory: the walk, and what it does at each kind
// of entry. A file is linked if it is trusted (linkEntry has the life of its place); a link to a
// directory that stays inside the tree is linked the same way once the walk is over, when the
// walk has found the whole directory it leads to fit to be seen; what is not to be linked any more
// has its old link removed; what others can change is withdrawn from the target side, never
// walked. The trade-off: the trust of every entry costs a stat in each run, as a file's owner and
// mode can change without anything else changing, and a directory link waits for the walk's end.

#include "exposure/tree_mirror.h"

#include "exposure/place_decision.h"
#include "exposure/stale_links.h"
#include "system/directories.h"
#include "system/layout.h"
#include "system/link_content.h"
#include "system/tree_walk.h"
#include "system/trust.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

/// Where the directory that holds the entry really is.
QByteArray realDirectoryOf(const Mirror &mirror, const TreeEntry &entry)
{
    const PathIndex slash = entry.relativePath.lastIndexOf('/');
    return slash < 0 ? mirror.realBase.left(mirror.realBase.size() - 1)
                     : mirror.realBase + entry.relativePath.left(slash);
}

// The names of a link's content that plainWayIsTrusted looks at, each from the link's directory.
constexpr int kMostNamesLookedAt = 8;

/// True when the link `entry` has content of the plain form, climbing no higher than the source,
/// and only root can change anything on its way: the link itself, each name after the climb (a
/// directory, no link) and the regular file it ends at. The directories it climbs to are the walk's
/// own way, each checked as it was entered. False otherwise, and then the way is followed step by
/// step, which decides and tells why: this is only the common case, an alias within its own tree,
/// for a look at each name instead of an open and a stat at each step.
bool plainWayIsTrusted(const TreeEntry &entry)
{
    struct stat status {
    };
    if (::fstatat(entry.dirFd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(status.st_mode) || status.st_uid != 0)
        return false;
    char content[PATH_MAX];
    const ssize_t size = ::readlinkat(entry.dirFd, entry.name, content, sizeof content - 1);
    if (size <= 0 || size >= ssize_t(sizeof content - 1))
        return false;
    const LinkContentForm form = linkContentFormOf(content, size_t(size));
    if (!form.isPlainWithin(int(entry.relativePath.count('/'))))
        return false;
    content[size] = '\0';
    // Each name looked at from the link's directory without following it: only root can change
    // the directories before it, so what the kernel resolves on the way is what was looked at.
    // Each look resolves the whole way again: past a few names, a step at a time costs less.
    int names = 0;
    for (char *name = content + 3 * form.climb; ++names <= kMostNamesLookedAt;) {
        char *slash = static_cast<char *>(std::memchr(name, '/', size_t(content + size - name)));
        if (slash)
            *slash = '\0';
        const bool trusted = ::fstatat(entry.dirFd, content, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                             (slash ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)) &&
                             whoElseCanChange(status, entry.dirFd, content).isEmpty();
        if (!slash || !trusted)
            return trusted;
        *slash = '/';
        name = slash + 1;
    }
    return false;
}

/// What a user other than root can change of the entry, with one stat for a file; for a link,
/// the way it leads is followed and checked.
Untrusted untrustedPartOf(const Mirror &mirror, const TreeEntry &entry)
{
    if (entry.isLink) {
        if (plainWayIsTrusted(entry))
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

/// A link to a directory of the source, mirrored once the walk knows what lies behind it.
struct PendingDirectoryLink {
    QByteArray relativePath; ///< the link's, below the source
    QByteArray content;      ///< its own, relative, placed as it is
    QByteArray target;       ///< the directory it leads to, below the source
    dev_t device;            ///< what it leads to, as it was followed
    ino_t inode;
};

/// Judges the link to a directory `entry`: it may be placed as an alias when its content is
/// relative, names nothing hidden and never climbs above the source, every step of its way is
/// root's alone (else `untrusted` says what is not), and it ends at a directory below the source
/// that is neither its own directory nor above it. A content of the plain form is judged by the
/// walk's own checks of the directories it names, once the walk is over; any other is followed now.
/// False when it may not; then `skipped` says why, unless `untrusted` does or it is no link now.
bool judgeDirectoryLink(const Mirror &mirror, const TreeEntry &entry, PendingDirectoryLink &link,
                        Untrusted &untrusted, const char *&skipped)
{
    const PlaceLook look = lookAtLinkPlace(entry.dirFd, entry.name);
    if (look.kind != PlaceKind::Link || look.content.isEmpty())
        return false;
    if (look.content.startsWith('/')) {
        skipped = "it is absolute";
        return false;
    }
    const LinkContentForm form =
        linkContentFormOf(look.content.constData(), size_t(look.content.size()));
    if (form.lowest < -int(entry.relativePath.count('/'))) {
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
    // A content whose last name is a link again is a chain: its way is followed.
    if (!link.target.isEmpty() &&
        (::fstatat(entry.dirFd, look.content.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
         S_ISLNK(status.st_mode)))
        link.target.clear();
    if (!link.target.isEmpty()) {
        if (::fstatat(entry.dirFd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (QString reason = whoElseCanChange(status, entry.dirFd, entry.name); !reason.isEmpty()) {
            untrusted = {mirror.entryPath, std::move(reason)};
            return false;
        }
        if (::fstatat(entry.dirFd, entry.name, &status, 0) != 0 || !S_ISDIR(status.st_mode))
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

/// One walk of a source tree, each of its steps handled over the mirroring's state.
class TreeMirroring
{
public:
    /// A walk for `mirror`; `unfolding`, for an alias unfolded at its place: what the walk of the
    /// source told is not told again, and what this run placed keeps its place.
    explicit TreeMirroring(Mirror &mirror, bool unfolding = false)
        : m_mirror(mirror), m_unfolding(unfolding)
    {
    }

    /// Walks the open source tree `root`, the directory `rootPath` below the source (its top
    /// when empty); told last, the directories it could not enter.
    void walk(UniqueFd root, const QByteArray &rootPath = {})
    {
        TreeWalk walk = TreeWalk::files(std::move(root), rootPath);
        for (TreeStep step; (step = walk.next()) != TreeStep::End;) {
            const TreeEntry entry = walk.entry();
            switch (step) {
            case TreeStep::File:
                file(entry);
                break;
            case TreeStep::Directory:
                if (!enter(entry, walk.fd()))
                    walk.skip();
                break;
            case TreeStep::Left:
                break;
            case TreeStep::Empty: // an old link of its name is not in the plan, and goes
                break;
            case TreeStep::Special: // a dangling alias of a file, say: passed over, nothing else
                tellIfUnresolvable(entry);
                break;
            case TreeStep::Hidden: // never entered, so no alias may lead there
                m_notWalked.insert(entry.relativePath);
                break;
            case TreeStep::DirectoryLink:
                directoryLink(entry);
                break;
            case TreeStep::ListingFailed:
                // Not a verdict: what was linked below it stays until a run can look.
                m_notWalked.insert(entry.relativePath);
                m_notListed.append({entry.relativePath, walk.error()});
                m_mirror.context.plan.keepBelow(m_mirror.entryPath.left(m_mirror.entryBase) +
                                                entry.relativePath);
                break;
            case TreeStep::NotEntered:
                m_notEntered.append({entry.relativePath, walk.error()});
                m_notWalked.insert(entry.relativePath);
                // Not a verdict: what was linked below it stays until a run can look.
                m_mirror.context.plan.keepBelow(m_mirror.entryPath.left(m_mirror.entryBase) +
                                                entry.relativePath);
                break;
            case TreeStep::End:
                break;
            }
        }
        for (const PendingDirectoryLink &link : m_directoryLinks)
            linkDirectory(link);
        if (m_unfolding)
            return;
        // Without these lines the files below would be passed over without a word; told once the
        // walk is over, as where descriptors ran out logging must not need one.
        for (const auto &directory : m_notEntered)
            m_mirror.context.report.directoryNotEntered(
                m_mirror.entryPath.left(m_mirror.entryBase) + directory.first, directory.second);
        for (const auto &directory : m_notListed)
            m_mirror.context.report.directoryNotListed(
                cleanPath(m_mirror.entryPath.left(m_mirror.entryBase) + directory.first),
                directory.second);
    }

private:
    /// A subdirectory is entered only when no user other than root can change it; else its
    /// links are withdrawn from the target side.
    bool enter(const TreeEntry &directory, int fd)
    {
        struct stat status {
        };
        const QString reason = ::fstat(fd, &status) == 0
                                   ? whoElseCanChange(status, fd)
                                   : QString::fromLocal8Bit(std::strerror(errno));
        if (reason.isEmpty() && !m_unfolding)
            return true;
        if (reason.isEmpty()) {
            m_mirror.setEntry(directory.relativePath);
            if (!m_mirror.context.plan.holds(m_mirror.linkPath))
                return true;
            m_notWalked.insert(directory.relativePath); // an alias this run placed there stays
            return false;
        }
        m_notWalked.insert(directory.relativePath);
        const QByteArray source =
            m_mirror.entryPath.left(m_mirror.entryBase) + directory.relativePath;
        if (!m_unfolding)
            m_mirror.context.report.untrusted(source, reason);
        m_mirror.context.plan.untrustedBelow(source); // its links are not in the plan, and go
        return false;
    }

    /// A file, or a link to one: linked when trusted; else its link is left out of the plan.
    void file(const TreeEntry &entry)
    {
        if (isWrittenByTheRefresh(entry.name))
            return; // the refresh's own, here and in the system: an old link of it goes
        m_mirror.setEntry(entry.relativePath);
        if (m_unfolding && m_mirror.context.plan.holds(m_mirror.linkPath))
            return; // another entry's place, or the same entry's where it really lies
        const Untrusted untrusted = untrustedPartOf(m_mirror, entry);
        if (untrusted.reason.isEmpty()) {
            linkEntry(m_mirror);
            noteLinked(entry.relativePath);
            return;
        }
        if (!m_unfolding)
            m_mirror.context.report.untrusted(untrusted.path, untrusted.reason);
        m_mirror.context.plan.untrustedBelow(m_mirror.entryPath);
    }

    /// A link that no reader can follow to its end (a loop, or more than 40 links on its way) is
    /// told, as readers would fail on it unseen; one that merely dangles is not.
    void tellIfUnresolvable(const TreeEntry &entry)
    {
        struct stat status {
        };
        if (m_unfolding || ::fstatat(entry.dirFd, entry.name, &status, 0) == 0 || errno != ELOOP)
            return;
        m_mirror.setEntry(entry.relativePath);
        m_mirror.context.report.linkUnresolvable(m_mirror.entryPath);
    }

    /// A link to a directory: placed as an alias, after the walk, when it stays in the source and
    /// leads to a directory that the walk entered and mirrored; otherwise its old link, if any, is
    /// not in the plan and goes.
    void directoryLink(const TreeEntry &entry)
    {
        m_notWalked.insert(entry.relativePath);
        m_mirror.setEntry(entry.relativePath);
        Untrusted untrusted;
        PendingDirectoryLink link{};
        const char *skipped = nullptr;
        if (judgeDirectoryLink(m_mirror, entry, link, untrusted, skipped)) {
            noteLinked(entry.relativePath);
            m_directoryLinks.push_back(std::move(link));
        } else if (m_unfolding) {
            if (!untrusted.path.isEmpty())
                m_mirror.context.plan.untrustedBelow(m_mirror.entryPath);
        } else if (skipped) {
            m_mirror.context.report.directoryLinkSkipped(m_mirror.entryPath, skipped);
        } else if (!untrusted.path.isEmpty()) {
            m_mirror.context.report.untrusted(untrusted.path, untrusted.reason);
            // What was linked through it or below its name is not in the plan, and goes.
            m_mirror.context.plan.untrustedBelow(m_mirror.entryPath);
        }
    }

    /// True when the walk met every directory on the way from the source to `link.target` as a
    /// directory it entered and checked, and `link.target` is the very one the link led to.
    bool walkedTheWay(const PendingDirectoryLink &link) const
    {
        for (PathIndex slash = link.target.indexOf('/'); slash >= 0;
             slash = link.target.indexOf('/', slash + 1))
            if (m_notWalked.contains(link.target.left(slash)))
                return false;
        struct stat status {
        };
        const QByteArray path = m_mirror.realBase + link.target;
        return !m_notWalked.contains(link.target) && ::lstat(path.constData(), &status) == 0 &&
               S_ISDIR(status.st_mode) && status.st_dev == link.device &&
               status.st_ino == link.inode;
    }

    /// Places a directory link of the source as an alias: its own content, at its place, where it
    /// resolves to the directory the program mirrored from the one it leads to. Whatever the walk
    /// left out there (a hidden name, an untrusted entry) is not seen through it either.
    void linkDirectory(const PendingDirectoryLink &link)
    {
        m_mirror.setEntry(link.relativePath);
        if (m_unfolding) {
            unfoldedDirectoryLink(link);
            return;
        }
        if (!walkedTheWay(link)) {
            m_mirror.context.report.directoryLinkSkipped(
                m_mirror.entryPath, "it leads to a directory the walk does not enter");
            return;
        }
        // Else it would dangle there: the program makes no directory for nothing.
        if (!m_linkedIn.contains(link.target)) {
            m_mirror.context.report.directoryLinkSkipped(
                m_mirror.entryPath, "it leads to a directory with nothing linked in it");
            return;
        }
        placeAlias(link);
    }

    /// Notes that the entry `relative` (below the source) is linked, or is an alias to be placed:
    /// its directory, and each one above it, will stand in the target tree. Once per directory.
    void noteLinked(const QByteArray &relative)
    {
        const PathIndex slash = std::max(PathIndex(0), relative.lastIndexOf('/'));
        if (m_lastLinkedIn.size() == slash && m_anyLinked &&
            std::memcmp(m_lastLinkedIn.constData(), relative.constData(), size_t(slash)) == 0)
            return;
        m_anyLinked = true;
        m_lastLinkedIn = relative.left(slash);
        for (QByteArray dir = m_lastLinkedIn; !m_linkedIn.contains(dir);
             dir.truncate(std::max(PathIndex(0), dir.lastIndexOf('/')))) {
            m_linkedIn.insert(dir);
            if (dir.isEmpty())
                break;
        }
    }

    /// Places the link at the entry at hand as the alias `link`.
    void placeAlias(const PendingDirectoryLink &link)
    {
        m_mirror.aliasContent = &link.content;
        m_mirror.aliasTarget = &link.target;
        linkEntry(m_mirror);
        m_mirror.aliasContent = nullptr;
        m_mirror.aliasTarget = nullptr;
    }

    /// An alias inside an unfolded one: placed as the walk of its source placed it where it
    /// lies, when its content leads from here to the same directory or to where that is unfolded
    /// in turn; else told, as it would show something else here.
    void unfoldedDirectoryLink(const PendingDirectoryLink &link)
    {
        MirrorContext &context = m_mirror.context;
        if (context.plan.holds(m_mirror.linkPath))
            return;
        const QByteArray wherePlaced =
            m_mirror.linkPath.left(m_mirror.linkBase) + link.relativePath;
        if (!context.aliasesPlaced.contains(wherePlaced))
            return; // not placed where it lies: not here either
        const QByteArray place = m_mirror.linkPath.mid(m_mirror.linkBase);
        const QByteArray leadsTo =
            cleanPath("/" + place.left(std::max(PathIndex(0), place.lastIndexOf('/'))) + '/' +
                      link.content)
                .mid(1);
        if (leadsTo != link.target && leadsTo != m_mirror.placeOf(link.target)) {
            context.report.directoryLinkSkipped(
                m_mirror.linkPath, "where the alias above it is unfolded, it leads elsewhere");
            return;
        }
        placeAlias(link);
    }

    Mirror &m_mirror;
    const bool m_unfolding;
    QList<QPair<QByteArray, int>> m_notEntered;
    QList<QPair<QByteArray, int>> m_notListed;
    QSet<QByteArray> m_notWalked; // below the source: not entered as a checked directory
    std::vector<PendingDirectoryLink> m_directoryLinks;
    QSet<QByteArray> m_linkedIn; // below the source: directories that hold something linked
    QByteArray m_lastLinkedIn;   // the last one noted, for the run of entries in it
    bool m_anyLinked = false;
};

} // namespace

void mirrorTree(const QString &sourceDir, const QString &targetDir, MirrorContext &context)
{
    const QByteArray entryBase = withTrailingSlash(sourceDir.toUtf8());
    // Names below the source are never "." or "..", so P is clean exactly when the source is.
    const bool entryPathsClean = cleanPath(sourceDir.toUtf8()) + '/' == entryBase;
    // Paths are compared as bytes: cleaned as bytes too. A target given relative (as a test may
    // give it) is taken from the working directory; the link plan's are absolute.
    const QString absoluteTarget =
        targetDir.startsWith(QLatin1Char('/')) ? targetDir : QDir(targetDir).absolutePath();
    Mirror mirror(entryBase, withTrailingSlash(cleanPath(absoluteTarget.toUtf8())), entryPathsClean,
                  context);
    const QByteArray sourcePath = entryBase.left(entryBase.size() - 1);
    SourceRoot root = context.sourceTrust.open(sourcePath);
    if (!root.untrusted.path.isEmpty()) {
        // What others can change is never walked: its links are not in the plan, and go.
        context.report.untrusted(root.untrusted.path, root.untrusted.reason);
        context.plan.untrustedBelow(sourcePath);
        return;
    }
    if (!root.fd.valid()) {
        // Not a verdict: what was linked from below the directory that stayed closed stays until
        // a run can look; told with the first source that meets it.
        if (root.error != 0) {
            context.report.directoryNotEntered(root.unopened, root.error);
            context.plan.keepBelow(root.unopened);
        }
        return;
    }
    if (context.targets.overlapsATarget(root.realPath, mirror.targets.root())) {
        // The source may be a link, but not into a target directory or above one: it would
        // mirror the links already made there, one level deeper on every run.
        context.report.sourceRefused(sourcePath, root.realPath);
        return;
    }
    // Where the walk really is, for the ways that links in it take.
    mirror.realBase = withTrailingSlash(root.realPath);
    TreeMirroring(mirror).walk(std::move(root.fd));
}

namespace
{

// Past this many paths an alias is not unfolded: its place would take as many links. A run
// unfolds at most ten times that: aliases multiply what they name, a directory could not.
constexpr int kMostUnfolded = 100000;
constexpr int kMostUnfoldedInARun = 10 * kMostUnfolded;

/// The directory `relative` below the real source `realBase`, each step opened without
/// following a link; invalid when one is not a directory now.
UniqueFd openRealDirectory(const QByteArray &realBase, const QByteArray &relative)
{
    UniqueFd dir(::open(realBase.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (relative.isEmpty())
        return dir;
    for (const QByteArray &name : relative.split('/')) {
        if (!dir.valid())
            break;
        dir = openSubdirectoryAt(dir.get(), name.constData());
    }
    return dir;
}

/// The paths to walk below the open directory `fd`, counted up to one past `most`.
int pathsToUnfold(int fd, int most)
{
    // Opened anew: a duplicate would share the offset that the walk after it lists from.
    TreeWalk count =
        TreeWalk::files(UniqueFd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    int paths = 0;
    for (TreeStep step; paths <= most && (step = count.next()) != TreeStep::End;)
        if (step == TreeStep::File || step == TreeStep::Directory ||
            step == TreeStep::DirectoryLink)
            ++paths;
    return paths;
}

} // namespace

void unfoldAlias(const MirrorContext::LeftPlace &alias, MirrorContext &context)
{
    Mirror mirror(alias.sourceBase, alias.targetBase, alias.pathsClean, context);
    mirror.realBase = alias.realBase;
    mirror.unfoldedFrom = alias.aliasTarget;
    mirror.unfoldedAt = alias.relative;
    const QByteArray place = alias.targetBase + alias.relative;
    // What the walk of its source found there is what counts: gone or no longer root's alone
    // since, nothing is placed, and its links are not in the plan.
    UniqueFd dir = openRealDirectory(alias.realBase, alias.aliasTarget);
    struct stat status {
    };
    if (!dir.valid() || ::fstat(dir.get(), &status) != 0 ||
        !whoElseCanChange(status, dir.get()).isEmpty())
        return;
    const int left = kMostUnfoldedInARun - context.unfoldedPaths;
    const int paths = pathsToUnfold(dir.get(), std::min(kMostUnfolded, left));
    if (paths > kMostUnfolded || paths > left) {
        context.report.aliasNotUnfolded(place,
                                        paths > kMostUnfolded ? kMostUnfolded : kMostUnfoldedInARun,
                                        paths <= kMostUnfolded);
        return;
    }
    context.unfoldedPaths += paths;
    TreeMirroring(mirror, true).walk(std::move(dir), alias.aliasTarget);
}
