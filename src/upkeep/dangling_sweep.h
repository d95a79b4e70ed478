#pragma once

#include "effects/effects.h"
#include "system/host_triplet.h"
#include "system/shell_command.h"

#include <QString>
#include <QStringList>

/// What the sweep hands on to the run.
struct SweepOutcome {
    HostTriplet triplet;    ///< the host triplet, as the sweep asked for it
    QStringList unfinished; ///< the directories, as the list forms them, whose find did not finish
};

/// Asks for the host triplet, then sweeps the fourteen system directories in their fixed order,
/// through `effects` (a preview only tells `report`). A directory whose find did
/// not finish gets a warning, and is handed on so that the run clears its own dead links there.
SweepOutcome sweepAllDanglingLinks(Effects &effects, RunReport &report);
