#pragma once

#include <QByteArray>
#include <QString>

/// Makes every file of the tree `sourceDir` (regular files and links to non-directories, hidden
/// names and links to directories left out) appear at the same relative place under `targetDir`
/// as a symbolic link holding its absolute source path. A correct link is left untouched; a file
/// or another link in the way is replaced; a directory in the way stays and the failure is logged
/// as "link failed". `sourceDir` must be absolute and clean for links to be recognised next time.
void mirrorTree(const QString &sourceDir, const QString &targetDir);

/// Places the link for one walked entry: `entryPath` (P) at `linkPath` (T), both UTF-8, logging
/// a failure. `entryPathClean` says P is in clean form, so a link holding exactly P is right.
void mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean);
