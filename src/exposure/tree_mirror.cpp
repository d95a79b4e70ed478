#include "exposure/tree_mirror.h"

#include "exposure/link_place.h"
#include "system/directories.h"
#include "system/log_category.h"
#include "system/tree_walk.h"

#include <QDebug>
#include <QDir>
#include <QList>
#include <QPair>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

/// True when `content`, read from the link at `linkPath`, leads to exactly `entryPath`.
bool linkLeadsTo(const QByteArray &content, const QByteArray &linkPath, const QByteArray &entryPath,
                 bool entryPathClean)
{
    if (content == entryPath) // the common case, decided without building any text
        return entryPathClean;
    return linkTargetPath(content, linkPath) == QString::fromUtf8(entryPath);
}

/// A plain symlink into an empty place, creating the directories on the way when missing; 0, or
/// the errno of the failing call.
int linkIntoEmptyPlace(const QByteArray &content, const QByteArray &path)
{
    if (::symlink(content.constData(), path.constData()) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    const int mkdirError = makeDirectoryWithParents(directoryOf(path));
    if (mkdirError != 0)
        return mkdirError;
    return ::symlink(content.constData(), path.constData()) == 0 ? 0 : errno;
}

void logLinkFailure(const QByteArray &entryPath, const QByteArray &linkPath)
{
    // No file, line or function: the line is the same in every build.
    QMessageLogger(nullptr, 0, nullptr).debug() << "link failed" << QString::fromUtf8(entryPath)
                                                << "=>" << QString::fromUtf8(linkPath) << -1;
}

LinkResult placeLink(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean)
{
    // A second look only when another process filled the empty place first.
    for (int look = 0;; ++look) {
        const PlaceLook place = lookAtLinkPlace(linkPath);
        switch (place.kind) {
        case PlaceKind::Empty: {
            const int error = linkIntoEmptyPlace(entryPath, linkPath);
            if (error == 0)
                return {LinkOutcome::Made};
            if (error != EEXIST || look > 0)
                return {LinkOutcome::Failed, error};
            continue;
        }
        case PlaceKind::Link:
            if (linkLeadsTo(place.content, linkPath, entryPath, entryPathClean))
                return {LinkOutcome::AlreadyRight};
            break;
        case PlaceKind::NotALink:
            break;
        case PlaceKind::Unreadable:
            return {LinkOutcome::Failed, place.error};
        }
        const Replacement replacement = replaceLinkPlace(entryPath, linkPath);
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

/// What placeLink would do, found out without writing anything.
LinkResult judgeLink(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean)
{
    const PlaceLook place = lookAtLinkPlace(linkPath);
    if (place.kind == PlaceKind::Unreadable)
        return {LinkOutcome::Failed, place.error};
    if (place.kind == PlaceKind::Link &&
        linkLeadsTo(place.content, linkPath, entryPath, entryPathClean))
        return {LinkOutcome::AlreadyRight};
    if (place.kind != PlaceKind::Empty && !mayReplace(linkPath, linkPath, entryPath))
        return {LinkOutcome::Kept};
    if (const int error = predictedWriteError(linkPath))
        return {LinkOutcome::Failed, error};
    return {place.kind == PlaceKind::Empty ? LinkOutcome::Made : LinkOutcome::Replaced};
}

} // namespace

LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean,
                       RunReport *report)
{
    const bool dryRun = report && report->dryRun();
    const LinkResult result = dryRun ? judgeLink(entryPath, linkPath, entryPathClean)
                                     : placeLink(entryPath, linkPath, entryPathClean);
    if (!dryRun && (result.outcome == LinkOutcome::Kept || result.outcome == LinkOutcome::Failed))
        logLinkFailure(entryPath, linkPath);
    if (report)
        report->linkPlace(result.outcome, entryPath, linkPath, result.error);
    return result;
}

void mirrorTree(const QString &sourceDir, const QString &targetDir, RunReport *report)
{
    // P is the source as given plus the path below it; T the clean absolute target plus the same.
    QByteArray entryPath = withTrailingSlash(sourceDir.toUtf8());
    QByteArray linkPath =
        withTrailingSlash(QDir::cleanPath(QDir(targetDir).absolutePath()).toUtf8());
    // Names below the source are never "." or "..", so P is clean exactly when the source is.
    const bool entryPathsClean =
        QDir::cleanPath(sourceDir) + QLatin1Char('/') == QString::fromUtf8(entryPath);
    const auto entryBase = entryPath.size();
    const auto linkBase = linkPath.size();
    // Told once the walk is over: where descriptors ran out, logging must not need one.
    QList<QPair<QByteArray, int>> notEntered;
    walkTreeFiles(
        entryPath,
        [&](const QByteArray &relative) {
            entryPath.truncate(entryBase);
            linkPath.truncate(linkBase);
            mirrorEntry(entryPath.append(relative), linkPath.append(relative), entryPathsClean,
                        report);
        },
        [&](const QByteArray &relative, int error) {
            notEntered.append({relative, error});
        });
    // Without these lines the files below would be passed over without a word.
    for (const auto &directory : notEntered)
        qCWarning(lcEntrylinker) << "directory not entered:"
                                 << QString::fromUtf8(entryPath.left(entryBase) + directory.first)
                                 << std::strerror(directory.second);
}
