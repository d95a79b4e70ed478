#pragma once

#include <QString>

/// Makes every file of the tree `sourceDir` (regular files and links to non-directories, hidden
/// names and links to directories left out) appear at the same relative place under `targetDir`
/// as a symbolic link holding its absolute source path. A correct link is left untouched; a file
/// or another link in the way is replaced; a directory in the way stays and the failure is logged
/// as "link failed". `sourceDir` must be absolute and clean for links to be recognised next time.
void mirrorTree(const QString &sourceDir, const QString &targetDir);

/// Places the link for one walked entry: `entryPath` (P) at `linkPath` (T), logging a failure.
void mirrorEntry(const QString &entryPath, const QString &linkPath);
