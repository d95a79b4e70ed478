// Mirroring one source tree into its target directory: the walk, and what it does at each kind
// of entry. A file is linked if it is trusted (linkEntry has the life of its place); a link to a
// directory that stays inside the tree is linked the same way once the walk is over, when the
// walk has found the whole directory it leads to fit to be seen; what is not to be linked any more
// has its old link removed; what others can change is withdrawn from the target side, never
// walked. The trade-off: the trust of every entry costs a stat in each run, as a file's owner and
// mode can change without anything else changing, and a directory link waits for the walk's end.
// What is trusted, and how a link to a directory is judged, is source_trust.cpp's to say.

#include "exposure/tree_mirror.h"

#include "exposure/place_decision.h"
#include "exposure/source_trust.h"
#include "exposure/stale_links.h"
#include "system/directories.h"
#include "system/layout.h"
#include "system/tree_walk.h"
#include "system/trust.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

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
        TreeWalk walk = TreeWalk::filesLinksUnfollowed(std::move(root), rootPath);
        for (TreeStep step; (step = walk.next()) != TreeStep::End;) {
            const TreeEntry entry = walk.entry();
            switch (step) {
            case TreeStep::File:
                file(entry);
                break;
            case TreeStep::Link:
                link(entry);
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
        const QString reason = whoElseCanChangeDirectory(fd);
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

    /// A file, or a link to one (`link` saying what sourceLinkKindOf found of it): linked when
    /// trusted; else its link is left out of the plan.
    void file(const TreeEntry &entry, SourceLinkKind link = SourceLinkKind::Other)
    {
        if (isWrittenByTheRefresh(entry.name))
            return; // the refresh's own, here and in the system: an old link of it goes
        m_mirror.setEntry(entry.relativePath);
        if (m_unfolding && m_mirror.context.plan.holds(m_mirror.linkPath))
            return; // another entry's place, or the same entry's where it really lies
        const Untrusted untrusted =
            link == SourceLinkKind::TrustedFile
                ? Untrusted()
                : untrustedPartOf(m_mirror, entry, link == SourceLinkKind::File);
        if (untrusted.reason.isEmpty()) {
            linkEntry(m_mirror);
            noteLinked(entry.relativePath);
            return;
        }
        if (!m_unfolding)
            m_mirror.context.report.untrusted(untrusted.path, untrusted.reason);
        m_mirror.context.plan.untrustedBelow(m_mirror.entryPath);
    }

    /// A link the walk did not follow: what it leads to decides, found out with the calls its
    /// trust needs anyway.
    void link(const TreeEntry &entry)
    {
        SourceLinkLook look;
        switch (const SourceLinkKind kind = sourceLinkKindOf(entry, look)) {
        case SourceLinkKind::TrustedFile:
        case SourceLinkKind::File:
            file(entry, kind);
            return;
        case SourceLinkKind::Directory:
            directoryLink(entry, &look);
            return;
        case SourceLinkKind::Other:
            tellIfUnresolvable(entry);
            return;
        }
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
    void directoryLink(const TreeEntry &entry, const SourceLinkLook *seen = nullptr)
    {
        m_notWalked.insert(entry.relativePath);
        m_mirror.setEntry(entry.relativePath);
        Untrusted untrusted;
        PendingDirectoryLink link{};
        const char *skipped = nullptr;
        if (judgeDirectoryLink(m_mirror, entry, link, untrusted, skipped, seen)) {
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
        if (!holdsSomethingLinked(link.target)) {
            m_mirror.context.report.directoryLinkSkipped(
                m_mirror.entryPath, "it leads to a directory with nothing linked in it");
            return;
        }
        placeAlias(link);
    }

    /// Notes that the entry `relative` (below the source) is linked, or is an alias to be placed:
    /// its directory, and each one above it, will stand in the target tree. Entries come
    /// directory by directory, so only a directory that differs from the last one's costs
    /// anything, and only its names that the last one did not share: one hash each.
    void noteLinked(const QByteArray &relative)
    {
        const char *path = relative.constData();
        const auto *last = static_cast<const char *>(::memrchr(path, '/', size_t(relative.size())));
        const size_t length = last ? size_t(last - path) : 0;
        // The longest directory both lie in, noted with the last one; none before the first.
        std::ptrdiff_t shared = -1;
        if (m_anyLinked) {
            if (length == m_lastLinkedIn.size() &&
                std::memcmp(path, m_lastLinkedIn.data(), length) == 0)
                return;
            const size_t common = std::min(length, m_lastLinkedIn.size());
            size_t same = 0;
            while (same < common && path[same] == m_lastLinkedIn[same])
                ++same;
            const bool atAName = same == common && (same == length || path[same] == '/') &&
                                 (same == m_lastLinkedIn.size() || m_lastLinkedIn[same] == '/');
            const auto *slash = static_cast<const char *>(::memrchr(path, '/', same));
            shared = atAName ? std::ptrdiff_t(same) : slash ? slash - path : 0;
        }
        m_anyLinked = true;
        m_lastLinkedIn.assign(path, length);
        m_linkedInSorted = false;
        for (std::ptrdiff_t end = std::ptrdiff_t(length); end > shared;) {
            m_linkedIn.push_back(placeHash(path, size_t(end)));
            const auto *slash = static_cast<const char *>(::memrchr(path, '/', size_t(end)));
            end = slash ? slash - path : end > 0 ? 0 : -1;
        }
    }

    /// True when something is linked in the directory `relative` below the source, or below it.
    bool holdsSomethingLinked(const QByteArray &relative)
    {
        if (!m_linkedInSorted) {
            std::sort(m_linkedIn.begin(), m_linkedIn.end());
            m_linkedIn.erase(std::unique(m_linkedIn.begin(), m_linkedIn.end()), m_linkedIn.end());
            m_linkedInSorted = true;
        }
        return std::binary_search(m_linkedIn.begin(), m_linkedIn.end(),
                                  placeHash(relative.constData(), size_t(relative.size())));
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
        if (!context.aliasesPlaced.contains(placeHash(wherePlaced)))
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
    // Below the source: the hashes of the directories that hold something linked, each noted
    // once for every run of entries in it; sorted once an alias asks.
    std::vector<std::uint64_t> m_linkedIn;
    bool m_linkedInSorted = false;
    std::string m_lastLinkedIn; // the last directory noted, its buffer reused
    bool m_anyLinked = false;
};

} // namespace

void mirrorTree(const QString &sourceDir, const QString &targetDir, MirrorContext &context)
{
    const QByteArray entryBase = withTrailingSlash(sourceDir.toUtf8());
    const bool entryPathsClean = isCleanSourceBase(entryBase);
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
    if (!dir.valid() || !whoElseCanChangeDirectory(dir.get()).isEmpty())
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
