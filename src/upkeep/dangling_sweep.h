#pragma once

#include "effects/effects.h"
#include "system/host_triplet.h"
#include "system/shell_command.h"

#include <QString>
#include <QStringList>

/// What the sweep hands on to the run.
struct SweepOutcome {
    HostTriplet triplet; ///< the host triplet, as the sweep asked for it
    QStringList plugins; ///< every plug-in directory there is, listed once for the run
    QStringList swept;   ///< the directories, as the list forms them, whose find finished
};

/// Asks for the host triplet, then sweeps the fourteen system directories in their fixed order,
/// and the other plug-in directories after them, through `effects` (a preview only tells
/// `report`). A directory whose find did not finish gets a warning, and is left out of what is
/// handed on, so that the run clears its own dead links there.
SweepOutcome sweepAllDanglingLinks(Effects &effects, RunReport &report);
