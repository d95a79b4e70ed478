#pragma once

#include "system/effects.h"

#include <QString>

/// Has "find" delete every dangling symbolic link at any depth under `directory`, following
/// `directory` itself when it is a link ("find -H").
void sweepDanglingLinks(const QString &directory);

/// Asks for the host triplet, then sweeps the fourteen system directories in their fixed order,
/// through `effects` when given (a preview only tells), else directly.
void sweepAllDanglingLinks(Effects *effects = nullptr);
