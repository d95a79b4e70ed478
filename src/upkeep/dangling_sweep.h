#pragma once

#include <QString>

/// Has "find" delete every dangling symbolic link at any depth under `directory`.
void sweepDanglingLinks(const QString &directory);

/// Asks for the host triplet, then sweeps the fourteen system directories in their fixed order.
void sweepAllDanglingLinks();
