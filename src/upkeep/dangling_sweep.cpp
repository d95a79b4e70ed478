#include "upkeep/dangling_sweep.h"

#include "system/directories.h"
#include "system/host_triplet.h"
#include "system/layout.h"

SweepOutcome sweepAllDanglingLinks(Effects &effects, RunReport &report)
{
    SweepOutcome outcome{queryHostTriplet(report), pluginDirectoriesThereAre(), {}};
    for (const QString &directory : sweepDirectories(outcome.triplet, outcome.plugins)) {
        const CommandEnd end = effects.sweep(directory, report);
        if (end == CommandEnd::Finished) {
            outcome.swept.append(directory);
            continue;
        }
        // A big tree on a cold disk can outlast the limit; nothing would start another run.
        report.sweepUnfinished(directory.toUtf8(), howItEnded(end));
    }
    return outcome;
}
