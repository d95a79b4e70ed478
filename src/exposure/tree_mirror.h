#pragma once

#include <QByteArray>
#include <QString>

/// Makes every file of the tree `sourceDir` (regular files and links to non-directories, hidden
/// names and links to directories left out) appear at the same relative place under `targetDir`
/// as a symbolic link holding its absolute source path. A correct link is left untouched; what
/// this program may replace (see mayReplace) is replaced; anything else in the way stays, and the
/// failure is logged as "link failed". `sourceDir` must be absolute and clean for links to be
/// recognised next time.
void mirrorTree(const QString &sourceDir, const QString &targetDir);

/// What became of one link place.
enum class LinkOutcome {
    Made,         ///< the place was empty and holds the link now
    AlreadyRight, ///< the right link was there; nothing was written
    Replaced,     ///< a link or copy of this program's was replaced by the link
    Kept,         ///< something of someone else's is there and stays; the link is not made
    Failed,       ///< the link could not be made; `error` says why
};

/// The outcome of mirrorEntry.
struct LinkResult {
    LinkOutcome outcome;
    int error = 0; ///< the errno, for LinkOutcome::Failed
};

/// Places the link for one walked entry: `entryPath` (P) at `linkPath` (T), both UTF-8, logging
/// a failure. `entryPathClean` says P is in clean form, so a link holding exactly P is right.
LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath,
                       bool entryPathClean);
