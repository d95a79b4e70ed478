#pragma once

#include <QString>

/// Removes every link, at any depth under `autostartDir`, whose content leads into
/// `autostartSourceDir` (an application's own autostart entries), and nothing else: what a
/// permission since withdrawn left behind. Does nothing when that source is no directory.
void withdrawAutostartLinks(const QString &autostartSourceDir, const QString &autostartDir);
