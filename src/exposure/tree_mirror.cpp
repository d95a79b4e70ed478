#include "exposure/tree_mirror.h"

#include "exposure/link_place.h"
#include "system/directories.h"
#include "system/directories_beneath.h"
#include "system/layout.h"
#include "system/log_category.h"
#include "system/tree_walk.h"

#include <QDebug>
#include <QDir>
#include <QList>
#include <QPair>
#include <QSet>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// One mirroring: the source and target paths, grown and cut back per entry, and the target
/// directories opened so far.
struct Mirror {
    QByteArray entryPath; // P: the source as given, "/", the entry's path below it
    QByteArray linkPath;  // T: the clean target, "/", the same path
    PathIndex entryBase;  // where the entry's path starts in entryPath
    PathIndex linkBase;   // and in linkPath
    bool entryPathsClean; // P is clean exactly when the source is
    DirectoriesBeneath &targets;
    RunReport *report;
    bool dryRun;
    QSet<QByteArray> removedInPreview; // stale links a dry run has already told of
};

/// True when `content`, read from the link at `linkPath`, leads to exactly `entryPath`.
bool linkLeadsTo(const QByteArray &content, const QByteArray &linkPath, const QByteArray &entryPath,
                 bool entryPathClean)
{
    if (content == entryPath) // the common case, decided without building any text
        return entryPathClean;
    return linkTargetPath(content, linkPath) == entryPath;
}

void logLinkFailure(const QByteArray &entryPath, const QByteArray &linkPath)
{
    // No file, line or function: the line is the same in every build.
    QMessageLogger(nullptr, 0, nullptr).debug() << "link failed" << QString::fromUtf8(entryPath)
                                                << "=>" << QString::fromUtf8(linkPath) << -1;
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
    return ::stat(entryPath.constData(), &entry) == 0 && ::fstatat(dirFd, name, &place, 0) == 0 &&
           entry.st_dev == place.st_dev && entry.st_ino == place.st_ino;
}

/// Where the open directory `fd`, reached as `path`, really is; empty when that cannot be told.
QByteArray realPathOf(int fd, const QByteArray &path)
{
    char buffer[PATH_MAX];
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(handle.constData(), buffer, sizeof buffer);
    if (size > 0 && buffer[0] == '/')
        return QByteArray(buffer, PathIndex(size));
    if (::realpath(path.constData(), buffer)) // no /proc
        return QByteArray(buffer);
    return {};
}

/// Where the applications root really is: it may be a link itself, to another disk.
QByteArray realApplicationsRoot()
{
    char buffer[PATH_MAX];
    return ::realpath(kApplicationsRoot, buffer) ? QByteArray(buffer)
                                                 : QByteArray(kApplicationsRoot);
}

/// The place of `linkPath` in the directory `dirFd`.
LinkPlace placeIn(int dirFd, const QByteArray &linkPath, PathIndex rootLength)
{
    return {dirFd, linkPath.constData() + linkPath.lastIndexOf('/') + 1, linkPath, rootLength};
}

/// Removes the link of this program's at `linkPath` (in `dirFd`) if it holds exactly
/// `entryPath`, an entry that is no longer a file: nothing maps there any more. True when it did
/// (a dry run: would).
bool removeStaleOwnLink(Mirror &mirror, int dirFd, const QByteArray &linkPath,
                        const QByteArray &entryPath)
{
    const LinkPlace place = placeIn(dirFd, linkPath, mirror.targets.root().size());
    const PlaceLook look = lookAtLinkPlace(dirFd, place.name);
    if (look.kind != PlaceKind::Link ||
        !linkLeadsTo(look.content, linkPath, entryPath, mirror.entryPathsClean))
        return false;
    if (mirror.dryRun) {
        if (mirror.removedInPreview.contains(linkPath))
            return true;
        mirror.removedInPreview.insert(linkPath);
    } else if (removeLinkIfStill(place, [&](int fd, const char *name) {
                   const PlaceLook again = lookAtLinkPlace(fd, name);
                   return again.kind == PlaceKind::Link && again.content == look.content;
               }) != 0) {
        return false;
    }
    if (mirror.report)
        mirror.report->staleLinkRemoved(linkPath);
    return true;
}

/// The directory that is to hold T, opened beneath the target (made where missing in a real
/// run). A link of this program's in the way that holds exactly the matching source directory
/// (an entry that was a file and is a directory now) is removed first.
DirectoriesBeneath::Opened openLinkDirectory(Mirror &mirror, PathIndex dirLength)
{
    const bool make = !mirror.dryRun;
    DirectoriesBeneath::Opened dir = mirror.targets.open(mirror.linkPath, dirLength, make);
    if (dir.fd >= 0 || dir.blocker.isEmpty() || dir.blocker.size() <= mirror.linkBase)
        return dir;
    const QByteArray blocker = dir.blocker;
    const QByteArray source =
        mirror.entryPath.left(mirror.entryBase) + blocker.mid(mirror.linkBase);
    const DirectoriesBeneath::Opened holder =
        mirror.targets.open(blocker, blocker.lastIndexOf('/'), false);
    if (holder.fd < 0 || !removeStaleOwnLink(mirror, holder.fd, blocker, source))
        return dir;
    if (mirror.dryRun)
        return {-1, ENOENT, {}, holder.fd}; // as good as missing: the run would make it
    return mirror.targets.open(mirror.linkPath, dirLength, make);
}

LinkResult placeLink(Mirror &mirror)
{
    const QByteArray &entryPath = mirror.entryPath;
    const QByteArray &linkPath = mirror.linkPath;
    // Decided before any directory is made for a link that can never be made.
    if (entryPath.size() >= PATH_MAX)
        return {LinkOutcome::Failed, ENAMETOOLONG};
    const PathIndex slash = linkPath.lastIndexOf('/');
    const DirectoriesBeneath::Opened dir = openLinkDirectory(mirror, slash);
    if (dir.fd < 0)
        return {LinkOutcome::Failed, dir.error, dir.blocker};
    const LinkPlace place = placeIn(dir.fd, linkPath, mirror.targets.root().size());
    // A second look only when another process filled the empty place first.
    for (int look = 0;; ++look) {
        const PlaceLook found = lookAtLinkPlace(dir.fd, place.name);
        switch (found.kind) {
        case PlaceKind::Empty: {
            if (::symlinkat(entryPath.constData(), dir.fd, place.name) == 0)
                return {LinkOutcome::Made};
            const int error = errno;
            if (error != EEXIST || look > 0)
                return {LinkOutcome::Failed, error};
            continue;
        }
        case PlaceKind::Link:
            if (linkLeadsTo(found.content, linkPath, entryPath, mirror.entryPathsClean))
                return {LinkOutcome::AlreadyRight};
            break;
        case PlaceKind::NotALink:
            return {LinkOutcome::Kept};
        case PlaceKind::Unreadable:
            return {LinkOutcome::Failed, found.error};
        }
        if (!mayReplace(dir.fd, place.name, linkPath))
            return {LinkOutcome::Kept};
        if (leadsThroughPlace(entryPath, dir.fd, place.name))
            return {LinkOutcome::AlreadyRight};
        const Replacement replacement = replaceLinkPlace(entryPath, place);
        switch (replacement.result) {
        case ReplaceResult::Replaced:
            return {LinkOutcome::Replaced};
        case ReplaceResult::Kept:
            return {LinkOutcome::Kept, replacement.error};
        case ReplaceResult::Failed:
            return {LinkOutcome::Failed, replacement.error};
        }
    }
}

/// The errno a link made in the directory `dirFd`, or below the missing directories of `path`,
/// would most likely fail with for want of permission or of a writable file system; 0 when it
/// could be made.
int predictedWriteError(int dirFd, const QByteArray &path)
{
    if (dirFd >= 0)
        return ::faccessat(dirFd, ".", W_OK, AT_EACCESS) == 0 ? 0 : errno;
    // The nearest directory that exists decides: the rest would be created inside it.
    QByteArray dir = path;
    for (;;) {
        dir = directoryOf(dir);
        if (::access(dir.constData(), F_OK) == 0)
            return ::faccessat(AT_FDCWD, dir.constData(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
        if (dir == "/")
            return 0;
    }
}

/// What placeLink would do, found out without writing anything.
LinkResult judgeLink(Mirror &mirror)
{
    const QByteArray &linkPath = mirror.linkPath;
    if (mirror.entryPath.size() >= PATH_MAX) // more than a link can hold, as placeLink finds
        return {LinkOutcome::Failed, ENAMETOOLONG};
    const DirectoriesBeneath::Opened dir = openLinkDirectory(mirror, linkPath.lastIndexOf('/'));
    if (dir.fd < 0 && dir.error != ENOENT)
        return {LinkOutcome::Failed, dir.error, dir.blocker};
    PlaceLook found;
    if (dir.fd >= 0) {
        found = lookAtLinkPlace(dir.fd, linkPath.constData() + linkPath.lastIndexOf('/') + 1);
        if (found.kind == PlaceKind::Unreadable)
            return {LinkOutcome::Failed, found.error};
        if (found.kind == PlaceKind::Link &&
            linkLeadsTo(found.content, linkPath, mirror.entryPath, mirror.entryPathsClean))
            return {LinkOutcome::AlreadyRight};
        const char *name = linkPath.constData() + linkPath.lastIndexOf('/') + 1;
        if (found.kind != PlaceKind::Empty && !mayReplace(dir.fd, name, linkPath))
            return {LinkOutcome::Kept};
        if (found.kind != PlaceKind::Empty && leadsThroughPlace(mirror.entryPath, dir.fd, name))
            return {LinkOutcome::AlreadyRight};
    }
    if (const int error = predictedWriteError(dir.fd >= 0 ? dir.fd : dir.nearest, linkPath))
        return {LinkOutcome::Failed, error};
    return {found.kind == PlaceKind::Empty ? LinkOutcome::Made : LinkOutcome::Replaced};
}

LinkResult mirrorOne(Mirror &mirror)
{
    const LinkResult result = mirror.dryRun ? judgeLink(mirror) : placeLink(mirror);
    if (!mirror.dryRun &&
        (result.outcome == LinkOutcome::Kept || result.outcome == LinkOutcome::Failed))
        logLinkFailure(mirror.entryPath, mirror.linkPath);
    if (mirror.report)
        mirror.report->linkPlace(result.outcome, mirror.entryPath, mirror.linkPath, result.error,
                                 result.blocker);
    return result;
}

/// A mirroring from `entryBase` (P's source, with its "/") to `linkBase` (T's, clean, with "/"),
/// beneath the directory `linkBase` names.
Mirror startMirror(QByteArray entryBase, QByteArray linkBase, bool entryPathsClean,
                   RunReport *report, TargetDirectories &targets)
{
    const PathIndex entryLength = entryBase.size();
    const PathIndex linkLength = linkBase.size();
    const QByteArray root = linkLength > 1 ? linkBase.left(linkLength - 1) : QByteArray("/");
    return Mirror{std::move(entryBase),
                  std::move(linkBase),
                  entryLength,
                  linkLength,
                  entryPathsClean,
                  targets.beneath(root),
                  report,
                  report && report->dryRun(),
                  {}};
}

} // namespace

DirectoriesBeneath &TargetDirectories::beneath(const QByteArray &root)
{
    std::unique_ptr<DirectoriesBeneath> &tree = m_trees[root];
    if (!tree)
        tree = std::make_unique<DirectoriesBeneath>(root);
    return *tree;
}

LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean,
                       RunReport *report)
{
    TargetDirectories targets;
    Mirror mirror = startMirror(entryPath, linkPath.left(linkPath.lastIndexOf('/') + 1),
                                entryPathClean, report, targets);
    mirror.linkPath = linkPath;
    return mirrorOne(mirror);
}

void mirrorTree(const QString &sourceDir, const QString &targetDir, RunReport *report,
                TargetDirectories *targets)
{
    TargetDirectories ownTargets;
    const QByteArray entryBase = withTrailingSlash(sourceDir.toUtf8());
    // Names below the source are never "." or "..", so P is clean exactly when the source is.
    const bool entryPathsClean =
        QDir::cleanPath(sourceDir) + QLatin1Char('/') == QString::fromUtf8(entryBase);
    Mirror mirror = startMirror(
        entryBase, withTrailingSlash(QDir::cleanPath(QDir(targetDir).absolutePath()).toUtf8()),
        entryPathsClean, report, targets ? *targets : ownTargets);
    const auto setPaths = [&](const QByteArray &relative) {
        mirror.entryPath.truncate(mirror.entryBase);
        mirror.linkPath.truncate(mirror.linkBase);
        mirror.entryPath.append(relative);
        mirror.linkPath.append(relative);
    };
    // Told once the walk is over: where descriptors ran out, logging must not need one.
    QList<QPair<QByteArray, int>> notEntered;
    TreeWalkHandlers handlers;
    handlers.enterRoot = [&](int rootFd) {
        // The source may be a link, but it must lead to the applications' own files: a source
        // that is the target, or above it, would mirror the links already made, one level
        // deeper on every run; one in the system would expose what no application installed.
        const QByteArray real = realPathOf(rootFd, entryBase);
        if (real.isEmpty() || liesBelow(real, kApplicationsRoot) ||
            liesBelow(real, realApplicationsRoot()))
            return true;
        if (report)
            report->sourceRefused(entryBase.left(entryBase.size() - 1), real);
        return false;
    };
    handlers.file = [&](const TreeEntry &entry) {
        setPaths(entry.relativePath);
        mirrorOne(mirror);
    };
    handlers.directoryLink = [&](const TreeEntry &entry) {
        // Once linked as a file, now a link to a directory: its old link must not stay a way
        // out of the target for the entries of another application below that name.
        setPaths(entry.relativePath);
        const DirectoriesBeneath::Opened dir =
            mirror.targets.open(mirror.linkPath, mirror.linkPath.lastIndexOf('/'), false);
        if (dir.fd >= 0)
            removeStaleOwnLink(mirror, dir.fd, mirror.linkPath, mirror.entryPath);
    };
    handlers.cannotEnter = [&](const QByteArray &relative, int error) {
        notEntered.append({relative, error});
    };
    walkTreeFiles(entryBase, handlers);
    // Without these lines the files below would be passed over without a word.
    for (const auto &directory : notEntered)
        qCWarning(lcEntrylinker) << "directory not entered:"
                                 << QString::fromUtf8(entryBase + directory.first)
                                 << std::strerror(directory.second);
}
