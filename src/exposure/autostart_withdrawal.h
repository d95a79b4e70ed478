#pragma once

#include "system/run_report.h"

#include <QString>

/// Removes every link, at any depth under `autostartDir`, whose content leads into
/// `autostartSourceDir` (an application's own autostart entries), and nothing else: what a
/// permission since withdrawn left behind. Does nothing when that source is no directory. Each
/// link goes to `report`, with the errno if it could not be removed; a dry run's report
/// keeps them all.
void withdrawAutostartLinks(const QString &autostartSourceDir, const QString &autostartDir,
                            RunReport *report = nullptr);
