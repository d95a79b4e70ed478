#pragma once

#include "system/effects.h"
#include "system/host_triplet.h"
#include "system/shell_command.h"

#include <QString>
#include <QStringList>

/// Has "find" delete every dangling symbolic link at any depth under `directory`: "find DIR
/// -xtype l -delete", with a "/" after DIR when DIR is a link to a directory, which find then
/// sweeps inside, as the mirroring links inside it. Tells how find ended.
CommandEnd sweepDanglingLinks(const QString &directory);

/// The path that the sweep hands to find for `directory`: with a "/" after it when it is a link
/// to a directory, else as it is.
QString sweptPathOf(const QString &directory);

/// What the sweep hands on to the run.
struct SweepOutcome {
    HostTriplet triplet;    ///< the host triplet, as the sweep asked for it
    QStringList unfinished; ///< the directories, as the list forms them, whose find did not finish
};

/// Asks for the host triplet, then sweeps the fourteen system directories in their fixed order,
/// through `effects` when given (a preview only tells), else directly. A directory whose find did
/// not finish gets a warning, and is handed on so that the run clears its own dead links there.
SweepOutcome sweepAllDanglingLinks(Effects *effects = nullptr);
