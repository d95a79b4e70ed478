#pragma once

#include "system/effects.h"
#include "system/host_triplet.h"

#include <QString>

/// Has "find" delete every dangling symbolic link at any depth under `directory`: "find DIR
/// -xtype l -delete", with a "/" after DIR when DIR is a link to a directory, which find then
/// sweeps inside, as the mirroring links inside it.
void sweepDanglingLinks(const QString &directory);

/// The path that the sweep hands to find for `directory`: with a "/" after it when it is a link
/// to a directory, else as it is.
QString sweptPathOf(const QString &directory);

/// Asks for the host triplet, then sweeps the fourteen system directories in their fixed order,
/// through `effects` when given (a preview only tells), else directly; returns the triplet.
HostTriplet sweepAllDanglingLinks(Effects *effects = nullptr);
