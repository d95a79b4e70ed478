#pragma once

#include "effects/effects.h"
#include "system/host_triplet.h"
#include "system/packaged_paths.h"
#include "system/shell_command.h"

#include <QString>
#include <QStringList>

/// Sweeps the fourteen system directories in their fixed order, `triplet` forming the multiarch
/// one, and then the other plug-in directories of `plugins`: find lists the dangling links whose
/// content lies in the applications root, and each that is this program's own (its mark, or its
/// shape and no package's, as `packages` tells) is removed through `effects` (a preview records
/// it), told to `report` as removed or not. A directory whose find did not finish gets a warning;
/// the clearing after the exposure removes the rest, as it removes every link the plan does not
/// hold.
void sweepAllDanglingLinks(const HostTriplet &triplet, const QStringList &plugins,
                           PlaceEffects &effects, PackagedPaths &packages, RunReport &report);
