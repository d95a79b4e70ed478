#pragma once

#include "system/run_report.h"

#include <QString>

/// Has "find" delete every dangling symbolic link at any depth under `directory`.
void sweepDanglingLinks(const QString &directory);

/// Asks for the host triplet, then sweeps the fourteen system directories in their fixed order.
/// A dry run's `report` is told each dangling link instead, and nothing is deleted.
void sweepAllDanglingLinks(RunReport *report = nullptr);
