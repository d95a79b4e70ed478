#pragma once

#include <QByteArray>
#include <functional>

/// Calls `visit` with the path below `sourceDir` (components joined by "/") of every entry the
/// mirroring links: regular files and links to anything but a directory, none of them hidden,
/// depth first in the order the directories list them. Hidden directories and links to
/// directories are not entered; unreadable directories are passed over.
void walkTreeFiles(const QByteArray &sourceDir,
                   const std::function<void(const QByteArray &relativePath)> &visit);
