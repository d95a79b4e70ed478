#pragma once

#include "system/effects.h"
#include "system/run_report.h"

#include <QString>

/// Removes, through `effects`, every link at any depth under `autostartDir` whose content leads
/// into `autostartSourceDir` (an application's own autostart entries), and nothing else: what a
/// permission since withdrawn left behind. Does nothing when that source is no directory. Each
/// link goes to `report`.
void withdrawAutostartLinks(const QString &autostartSourceDir, const QString &autostartDir,
                            PlaceEffects &effects, RunReport *report = nullptr);
