#include "upkeep/dangling_sweep.h"

#include "system/directories.h"
#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/log_category.h"
#include "system/printable_path.h"

#include <QDebug>

SweepOutcome sweepAllDanglingLinks(Effects &effects, RunReport &report)
{
    SweepOutcome outcome{queryHostTriplet(), {}};
    for (const QString &directory : sweepDirectories(outcome.triplet)) {
        const CommandEnd end = effects.sweep(directory, report);
        if (end == CommandEnd::Finished)
            continue;
        // A big tree on a cold disk can outlast the limit; nothing would start another run.
        outcome.unfinished.append(directory);
        qCWarning(lcEntrylinker).noquote()
            << "the sweep of" << printablePath(directory.toUtf8()) << "did not finish: find"
            << howItEnded(end) +
                   QStringLiteral("; this run removes its own dangling links there itself");
    }
    return outcome;
}
