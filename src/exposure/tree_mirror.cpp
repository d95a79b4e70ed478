// Mirroring one source tree into its target directory, link by link.
//
// The walk visits each regular file (and link to one) of the source once; for each, one look at
// its place decides (decidePlace) and one effect acts or is recorded: a link made, an own link
// replaced, something else kept. Around that live the entry's trust, the links of the program's
// own that no entry maps to any more, a link in the way, and a later application's claim to a
// shared place. The trade-off: every place costs a look even in a tree that has not changed, so
// that a second run writes nothing.

#include "exposure/tree_mirror.h"

#include "exposure/ownership.h"
#include "exposure/place_actions.h"
#include "system/directories.h"
#include "system/layout.h"
#include "system/log_category.h"
#include "system/run_events.h"
#include "system/tree_walk.h"
#include "system/trust.h"

#include <QDebug>
#include <QDir>
#include <QList>
#include <QPair>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// One mirroring: the source and target paths, grown and cut back per entry.
struct Mirror {
    QByteArray entryPath; // P: the source as given, "/", the entry's path below it
    QByteArray linkPath;  // T: the clean target, "/", the same path
    PathIndex entryBase;  // where the entry's path starts in entryPath
    PathIndex linkBase;   // and in linkPath
    bool entryPathsClean; // P is clean exactly when the source is
    QByteArray realBase;  // where the source really is, with its "/"
    PathIndex slash;      // where T's last "/" is, set with the paths
    DirectoriesBeneath &targets;
    RunReport *report;
    MirrorContext &context;
};

/// True when `content`, read from the link at `linkPath`, leads to exactly `entryPath`.
bool linkLeadsTo(const QByteArray &content, const QByteArray &linkPath, const QByteArray &entryPath,
                 bool entryPathClean)
{
    if (content == entryPath) // the common case, decided without building any text
        return entryPathClean;
    return linkTargetPath(content, linkPath) == entryPath;
}

/// True when the entry, followed, reaches the very file that the link at `name` in `dirFd`
/// leads to: an entry that is itself a way to its place, through a link in the entries to the
/// place or to the target directory. Replacing the link would make it lead to itself.
bool leadsThroughPlace(const QByteArray &entryPath, int dirFd, const char *name)
{
    struct stat entry {
    };
    struct stat place {
    };
    return dirFd >= 0 && ::stat(entryPath.constData(), &entry) == 0 &&
           ::fstatat(dirFd, name, &place, 0) == 0 && entry.st_dev == place.st_dev &&
           entry.st_ino == place.st_ino;
}

/// The place of `linkPath` in the directory `dirFd`.
LinkPlace placeIn(int dirFd, const QByteArray &linkPath, PathIndex rootLength)
{
    return {dirFd, linkPath.constData() + linkPath.lastIndexOf('/') + 1, linkPath, rootLength};
}

/// True when the link holding `content` at `place` is live and leads into an application that
/// comes later in this run's catalogue: that application puts it back anyway.
bool laterApplicationsLink(Mirror &mirror, const LinkPlace &place, const QByteArray &content)
{
    const MirrorContext &context = mirror.context;
    if (context.lastPosition.isEmpty())
        return false;
    const QByteArray entries = entriesDirectoryOf(content, place.path);
    const QByteArray own = entriesDirectoryOf(mirror.entryPath, mirror.entryPath);
    if (entries.isEmpty() || own.isEmpty() ||
        context.lastPosition.value(entries, -1) <= context.position)
        return false;
    // Only what that application will put back itself: its own entry for this very place, a
    // file it mirrors here (an autostart entry only with its permission).
    const QByteArray theirs = entries + mirror.entryPath.mid(own.size());
    if (linkTargetPath(content, place.path) != theirs)
        return false;
    if (mirror.targets.root() == kAutostartDir && !context.autostartPermitted.contains(entries))
        return false;
    // A file of theirs that others can change is withdrawn, not put back: this one links here.
    return !context.effects.dangling(place) && mirror.context.sources.isTrustedFile(theirs);
}

/// Why a link of this program's that holds exactly its entry's path is removed.
enum class StaleBecause { NoLongerAFile, Untrusted };

/// Removes the link of this program's at `linkPath` (in `dirFd`) if it holds exactly
/// `entryPath`, an entry that is no longer a file or no longer trusted: nothing may map there any
/// more. True when it did.
bool removeStaleOwnLink(Mirror &mirror, int dirFd, const QByteArray &linkPath,
                        const QByteArray &entryPath,
                        StaleBecause because = StaleBecause::NoLongerAFile)
{
    PlaceEffects &effects = mirror.context.effects;
    const LinkPlace place = placeIn(dirFd, linkPath, mirror.targets.root().size());
    const PlaceLook look = effects.look(place);
    if (look.kind != PlaceKind::Link ||
        !linkLeadsTo(look.content, linkPath, entryPath, mirror.entryPathsClean))
        return false;
    const int error = effects.removeLink(place, [&](int fd, const char *name) {
        const PlaceLook again = lookAtLinkPlace(fd, name);
        return again.kind == PlaceKind::Link && again.content == look.content;
    });
    if (mirror.report) {
        if (error == 0)
            mirror.report->staleLinkRemoved(linkPath, because == StaleBecause::Untrusted);
        else
            mirror.report->staleLinkNotRemoved(linkPath, error);
    }
    return error == 0;
}

/// Removes this program's link for the current entry, which is not to be linked: its place is
/// only looked at, no directory is made for it.
void withdrawEntry(Mirror &mirror, StaleBecause because)
{
    const DirectoriesBeneath::Opened dir =
        mirror.targets.open(mirror.linkPath, mirror.slash, false);
    if (dir.fd >= 0)
        removeStaleOwnLink(mirror, dir.fd, mirror.linkPath, mirror.entryPath, because);
}

/// What of the entry a user other than root can change, with one stat for a file; for a link, the
/// way it leads is followed and checked.
Untrusted untrustedPartOf(const Mirror &mirror, const TreeEntry &entry)
{
    if (entry.isLink) {
        const PathIndex slash = entry.relativePath.lastIndexOf('/');
        const QByteArray realDir = slash < 0 ? mirror.realBase.left(mirror.realBase.size() - 1)
                                             : mirror.realBase + entry.relativePath.left(slash);
        const WayEnd way = followTrustedWay(entry.dirFd, realDir, entry.name);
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

/// The directory that is to hold T, opened beneath the target (made where missing when acting).
/// A link of this program's in the way that holds exactly the matching source directory (an
/// entry that was a file and is a directory now) is removed first.
DirectoriesBeneath::Opened openLinkDirectory(Mirror &mirror, PathIndex dirLength)
{
    PlaceEffects &effects = mirror.context.effects;
    DirectoriesBeneath::Opened dir =
        effects.openDirectory(mirror.targets, mirror.linkPath, dirLength);
    if (dir.fd >= 0 || dir.blocker.isEmpty() || dir.blocker.size() <= mirror.linkBase)
        return dir;
    const QByteArray blocker = dir.blocker;
    const QByteArray source =
        mirror.entryPath.left(mirror.entryBase) + blocker.mid(mirror.linkBase);
    // The link's own directory exists, or the link would not be in the way: opened, not made.
    const DirectoriesBeneath::Opened holder =
        mirror.targets.open(blocker, blocker.lastIndexOf('/'), false);
    if (holder.fd < 0 || !removeStaleOwnLink(mirror, holder.fd, blocker, source))
        return dir;
    return effects.openDirectory(mirror.targets, mirror.linkPath, dirLength);
}

/// The outcome of a place from the action taken and the errno of its last step: the one place
/// where an error becomes an outcome.
LinkResult outcomeOf(PlaceAction action, int error, const QByteArray &blocker = {})
{
    if (!blocker.isEmpty() || (error != 0 && action != PlaceAction::Keep))
        return {LinkOutcome::Failed, error, blocker};
    switch (action) {
    case PlaceAction::Right:
        return {LinkOutcome::AlreadyRight};
    case PlaceAction::Make:
        return {LinkOutcome::Made};
    case PlaceAction::Replace:
        return {LinkOutcome::Replaced};
    case PlaceAction::Keep:
        return {LinkOutcome::Kept};
    case PlaceAction::Fail:
        break;
    }
    return {LinkOutcome::Failed, error};
}

/// Removes what stands at the place if it is an empty directory of this program's (made for the
/// links below an entry that is a file now), so the link can take its place in the same run.
bool removeOwnEmptyDirectoryAt(Mirror &mirror, const LinkPlace &place)
{
    PlaceEffects &effects = mirror.context.effects;
    const UniqueFd fd(
        ::openat(place.dirFd, place.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || effects.gainsEntries(place.path))
        return false;
    // The rule the clearing uses: a directory a package ships since, or one pinned, stays.
    std::unique_ptr<RemovableDirectories> asked;
    RemovableDirectories *removable = mirror.context.removable;
    if (!removable) {
        asked = std::make_unique<RemovableDirectories>(QList<QByteArray>{"/usr", "/etc"});
        removable = asked.get();
    }
    if (!removable->mayGo(place.dirFd, fd.get(), place.path))
        return false;
    // Empty once what this run removes is counted out: the sweep took the old links; where it
    // does not reach, the program's own dead links there go first, as the clearing would take them.
    std::vector<QByteArray> deadLinks;
    const bool empty = listEntries(fd.get(), [&](const char *name, unsigned char type) {
        const QByteArray path = place.path + '/' + name;
        if (effects.removedByNow(path))
            return true;
        const PlaceLook look =
            type == DT_LNK ? effects.look({fd.get(), name, path, place.rootLength}) : PlaceLook{};
        if (look.kind != PlaceKind::Link || !leadsIntoApplications(look.content, path) ||
            !isDanglingLink(fd.get(), name))
            return false;
        deadLinks.push_back(name);
        return true;
    });
    if (!empty)
        return false;
    for (const QByteArray &name : deadLinks) {
        const QByteArray path = place.path + '/' + name;
        const LinkPlace dead{fd.get(), name.constData(), path, place.rootLength};
        const auto stillOwnAndDead = [&path](int at, const char *again) {
            const PlaceLook now = lookAtLinkPlace(at, again);
            return now.kind == PlaceKind::Link && leadsIntoApplications(now.content, path) &&
                   isDanglingLink(at, again);
        };
        if (effects.removeLink(dead, stillOwnAndDead) != 0)
            return false;
        if (mirror.report)
            mirror.report->ownDanglingLinkRemoved(path);
    }
    const int error = effects.removeEmptyDirectory(place);
    if (error == 0 && mirror.report)
        mirror.report->emptyDirectoryRemoved(place.path);
    return error == 0;
}

LinkResult placeLink(Mirror &mirror)
{
    PlaceEffects &effects = mirror.context.effects;
    const QByteArray &entryPath = mirror.entryPath;
    const QByteArray &linkPath = mirror.linkPath;
    // Decided before any directory is made for a link that can never be made.
    if (entryPath.size() >= PATH_MAX)
        return outcomeOf(PlaceAction::Fail, ENAMETOOLONG);
    const DirectoriesBeneath::Opened dir = openLinkDirectory(mirror, mirror.slash);
    if (dir.fd < 0 && (dir.error != 0 || !dir.blocker.isEmpty()))
        return outcomeOf(PlaceAction::Fail, dir.error, dir.blocker);
    const LinkPlace place{dir.fd, linkPath.constData() + mirror.slash + 1, linkPath,
                          mirror.targets.root().size()};
    // A second look only when another process filled the empty place first.
    bool directoryCleared = false;
    for (int attempt = 0;; ++attempt) {
        const PlaceLook look = effects.look(place);
        if (look.kind == PlaceKind::NotALink && !directoryCleared && dir.fd >= 0) {
            directoryCleared = true;
            if (removeOwnEmptyDirectoryAt(mirror, place))
                continue;
        }
        const bool isLink = look.kind == PlaceKind::Link;
        const bool holdsTheEntry =
            isLink && linkLeadsTo(look.content, linkPath, entryPath, mirror.entryPathsClean);
        const bool own =
            isLink && !holdsTheEntry && isOwnLink(look, linkPath, effects.dangling(place));
        const PlaceFacts facts{look.kind, holdsTheEntry, own,
                               own && leadsThroughPlace(entryPath, dir.fd, place.name),
                               own && laterApplicationsLink(mirror, place, look.content)};
        const PlaceAction action = decidePlace(facts);
        switch (action) {
        case PlaceAction::Make: {
            const int error = effects.makeLink(place, entryPath);
            if (error == EEXIST && attempt == 0)
                continue;
            return outcomeOf(action, error);
        }
        case PlaceAction::Replace: {
            const Replacement replacement =
                effects.replaceLink(place, entryPath, ownLinkRule(linkPath));
            if (replacement.result == ReplaceResult::Kept)
                return outcomeOf(PlaceAction::Keep, 0);
            return outcomeOf(action, replacement.error);
        }
        case PlaceAction::Fail:
            return outcomeOf(action, look.error);
        case PlaceAction::Right:
        case PlaceAction::Keep:
            return outcomeOf(action, 0);
        }
    }
}

LinkResult mirrorOne(Mirror &mirror)
{
    const LinkResult result = placeLink(mirror);
    if (mirror.report)
        mirror.report->linkPlace(result.outcome, mirror.entryPath, mirror.linkPath, result.error,
                                 result.blocker);
    else if (result.outcome == LinkOutcome::Kept || result.outcome == LinkOutcome::Failed)
        logLinkFailure(mirror.entryPath, mirror.linkPath);
    return result;
}

/// A mirroring from `entryBase` (P's source, with its "/") to `linkBase` (T's, clean, with "/"),
/// beneath the directory `linkBase` names.
Mirror startMirror(QByteArray entryBase, QByteArray linkBase, bool entryPathsClean,
                   RunReport *report, MirrorContext &context)
{
    const PathIndex entryLength = entryBase.size();
    const PathIndex linkLength = linkBase.size();
    const QByteArray root = linkLength > 1 ? linkBase.left(linkLength - 1) : QByteArray("/");
    return Mirror{std::move(entryBase),
                  std::move(linkBase),
                  entryLength,
                  linkLength,
                  entryPathsClean,
                  {},
                  linkLength - 1,
                  context.targets.beneath(root),
                  report,
                  context};
}

} // namespace

DirectoriesBeneath &TargetDirectories::beneath(const QByteArray &root)
{
    std::unique_ptr<DirectoriesBeneath> &tree = m_trees[root];
    if (!tree)
        tree = std::make_unique<DirectoriesBeneath>(root);
    return *tree;
}

bool TargetDirectories::overlapsATarget(const QByteArray &realPath, const QByteArray &targetDir)
{
    if (m_realTargets.empty())
        for (const LinkRule &rule : kLinkPlan)
            if (rule.targetDir)
                m_realTargets.push_back(realPathOr(rule.targetDir));
    const auto overlaps = [&](const QByteArray &target) {
        return liesBelow(realPath, target) || liesBelow(target, realPath);
    };
    QByteArray &realTarget = m_realOwnTargets[targetDir];
    if (realTarget.isEmpty())
        realTarget = realPathOr(targetDir);
    return overlaps(realTarget) ||
           std::any_of(m_realTargets.begin(), m_realTargets.end(), overlaps);
}

LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean,
                       RunReport *report)
{
    PlaceActions actions;
    MirrorContext context{actions, {}, {}, {}, 0};
    Mirror mirror = startMirror(entryPath, linkPath.left(linkPath.lastIndexOf('/') + 1),
                                entryPathClean, report, context);
    mirror.linkPath = linkPath;
    mirror.slash = linkPath.lastIndexOf('/');
    return mirrorOne(mirror);
}

void mirrorTree(const QString &sourceDir, const QString &targetDir, RunReport *report,
                MirrorContext *context)
{
    PlaceActions actions;
    MirrorContext ownContext{actions, {}, {}, {}, 0};
    MirrorContext &shared = context ? *context : ownContext;
    const QByteArray entryBase = withTrailingSlash(sourceDir.toUtf8());
    // Names below the source are never "." or "..", so P is clean exactly when the source is.
    const bool entryPathsClean = cleanPath(sourceDir.toUtf8()) + '/' == entryBase;
    // Paths are compared as bytes: cleaned as bytes too.
    Mirror mirror = startMirror(
        entryBase, withTrailingSlash(cleanPath(QDir(targetDir).absolutePath().toUtf8())),
        entryPathsClean, report, shared);
    const auto setPaths = [&](const QByteArray &relative) {
        mirror.entryPath.truncate(mirror.entryBase);
        mirror.linkPath.truncate(mirror.linkBase);
        mirror.entryPath.append(relative);
        mirror.linkPath.append(relative);
        // The relative path is the short end to search.
        mirror.slash = mirror.linkBase + relative.lastIndexOf('/');
        if (mirror.slash < mirror.linkBase)
            mirror.slash = mirror.linkBase - 1;
    };
    // Told once the walk is over: where descriptors ran out, logging must not need one.
    QList<QPair<QByteArray, int>> notEntered;
    const QByteArray sourcePath = entryBase.left(entryBase.size() - 1);
    const QByteArray linkRoot = mirror.linkPath.left(mirror.linkBase - 1);
    // What others can change is never walked: its links are withdrawn from the target side.
    const auto withdrawTree = [&](const QByteArray &linkDir, const QByteArray &source) {
        shared.withdrawals.push_back({linkDir.isEmpty() ? QByteArray("/") : linkDir, source});
    };
    SourceRoot root = shared.sources.open(sourcePath);
    if (!root.untrusted.path.isEmpty()) {
        if (report)
            report->untrusted(root.untrusted.path, root.untrusted.reason);
        return withdrawTree(linkRoot, sourcePath);
    }
    if (!root.fd.valid())
        return;
    if (shared.targets.overlapsATarget(root.realPath, mirror.targets.root())) {
        // The source may be a link, but not into a target directory or above one: it would
        // mirror the links already made there, one level deeper on every run.
        if (report)
            report->sourceRefused(sourcePath, root.realPath);
        return;
    }
    // Where the walk really is, for the ways that links in it take.
    mirror.realBase = withTrailingSlash(root.realPath);
    TreeWalkHandlers handlers;
    handlers.checkDirectory = [&](const TreeEntry &directory, int fd) {
        struct stat status {
        };
        const QString reason = ::fstat(fd, &status) == 0
                                   ? whoElseCanChange(status, fd)
                                   : QString::fromLocal8Bit(std::strerror(errno));
        if (reason.isEmpty())
            return true;
        if (report)
            report->untrusted(entryBase + directory.relativePath, reason);
        withdrawTree(mirror.linkPath.left(mirror.linkBase) + directory.relativePath,
                     entryBase + directory.relativePath);
        return false;
    };
    handlers.file = [&](const TreeEntry &entry) {
        setPaths(entry.relativePath);
        const Untrusted untrusted = untrustedPartOf(mirror, entry);
        if (untrusted.reason.isEmpty()) {
            mirrorOne(mirror);
            return;
        }
        if (report)
            report->untrusted(untrusted.path, untrusted.reason);
        withdrawEntry(mirror, StaleBecause::Untrusted);
    };
    handlers.emptyDirectory = [&](const TreeEntry &directory) {
        // Once a file, now a directory: its old link goes when nothing below it needs the place
        // (a file below would find the link in its way and have it removed).
        setPaths(directory.relativePath);
        withdrawEntry(mirror, StaleBecause::NoLongerAFile);
    };
    handlers.special = [&](const TreeEntry &entry) {
        // Never linked, and no longer a file if it was one: a FIFO there would hold up readers.
        setPaths(entry.relativePath);
        withdrawEntry(mirror, StaleBecause::NoLongerAFile);
    };
    handlers.directoryLink = [&](const TreeEntry &entry) {
        // Once linked as a file, now a link to a directory: its old link must not stay a way
        // out of the target for the entries of another application below that name.
        setPaths(entry.relativePath);
        const DirectoriesBeneath::Opened dir =
            mirror.targets.open(mirror.linkPath, mirror.slash, false);
        if (dir.fd >= 0)
            removeStaleOwnLink(mirror, dir.fd, mirror.linkPath, mirror.entryPath);
    };
    handlers.cannotEnter = [&](const QByteArray &relative, int error) {
        notEntered.append({relative, error});
    };
    walkTreeFiles(std::move(root.fd), handlers);
    // Without these lines the files below would be passed over without a word.
    for (const auto &directory : notEntered)
        qCWarning(lcEntrylinker) << "directory not entered:"
                                 << QString::fromUtf8(entryBase + directory.first)
                                 << std::strerror(directory.second);
}
