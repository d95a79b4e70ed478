#pragma once

#include <QByteArray>
#include <functional>

/// Called with an entry's path below the walked directory (components joined by "/").
using TreeVisit = std::function<void(const QByteArray &relativePath)>;
/// Called with a subdirectory's path below the walked directory and the errno that kept the walk
/// out of it.
using TreeCannotEnter = std::function<void(const QByteArray &relativePath, int error)>;

/// Visits every entry the mirroring links: regular files and links to anything but a directory,
/// none of them hidden, depth first in the order the directories list them. Hidden directories and
/// links to directories are not entered; a subdirectory that cannot be opened is passed over and
/// handed to `cannotEnter`.
void walkTreeFiles(const QByteArray &sourceDir, const TreeVisit &visit,
                   const TreeCannotEnter &cannotEnter = {});

/// Visits every symbolic link under `dir`, whatever it leads to and whatever its name, entering
/// every directory but not links to directories.
void walkTreeLinks(const QByteArray &dir, const TreeVisit &visit);
