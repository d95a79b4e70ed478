// The run, phase by phase, in its fixed order: clear what a killed run left, sweep, expose every
// application, clear what applications left, then the run's end (the summary, the banner and the
// refresh); and the undoing of it all, which is the clearing with every link withdrawn. The
// effects it is given decide whether anything changes; nothing here asks.

#include "run/run_sequence.h"

#include "exposure/exposure_phase.h"
#include "exposure/staging_leftovers.h"
#include "run/open_file_limit.h"
#include "system/directories.h"
#include "system/layout.h"
#include "system/run_lock.h"
#include "upkeep/dangling_sweep.h"
#include "upkeep/own_remains.h"

namespace
{

/// Clears, below `targets`, every link of the program's own that `plan` does not hold and the
/// empty directories it made; then tells whether dpkg could not say what its packages ship, as
/// what it keeps then is not the plan.
void clearToThePlan(const QList<QByteArray> &targets, const RunPlan &plan,
                    RemovableDirectories &removable, PlaceEffects &effects, RunReport &report)
{
    clearOwnRemains(targets, plan, removable, effects, report);
    if (const QString &why = removable.packages().unknownWhy(); !why.isEmpty())
        report.packagesUnknown(why);
}

/// The directories the clearing walks: the link plan's targets with `triplet`, and the plug-in
/// directories `plugins`, where a run under another compiler (or none) may have linked.
QList<QByteArray> directoriesToClear(const HostTriplet &triplet, const QStringList &plugins)
{
    QList<QByteArray> targets;
    for (const LinkRule &rule : kLinkPlan)
        targets.append(targetDirOf(rule, triplet));
    for (const QString &other : plugins)
        if (!targets.contains(cleanPath(other.toUtf8())))
            targets.append(cleanPath(other.toUtf8()));
    return targets;
}

/// What every kind of run does first: takes its turn, which it holds until the lock it gives goes,
/// and clears what a killed run left.
std::unique_ptr<RunLock> beginRun(Effects &effects, RunReport &report)
{
    // A run without its turn (a preview, or not root's) reads the notes without the lock: it
    // still tells what the next run will clear.
    std::unique_ptr<RunLock> lock = effects.takeTurn(report);
    const QList<NotedPlace> noted = lock ? lock->notedPlaces() : readNotedPlaces(kRunLockPath);
    clearStagingLeftovers(noted, effects.places(), report);
    if (lock) // from here on the notes hold only what this run leaves outstanding
        lock->keepNotesOnly(placesStillStaged(noted));
    // The walks hold one directory open per level: a deep tree must not run out of descriptors.
    raiseOpenFileLimit();
    return lock;
}

} // namespace

RunCounts runAllPhases(Effects &effects)
{
    RunReport report(effects.teller());
    const std::unique_ptr<RunLock> lock = beginRun(effects, report);
    // The sweep's first step: the compiler names the multiarch directory it sweeps.
    const HostTriplet triplet = queryHostTriplet(report);
    const QStringList plugins = pluginDirectoriesThereAre();
    const QList<QByteArray> targets = directoriesToClear(triplet, plugins);
    RemovableDirectories removable(targets); // one rule, and one question to dpkg, per run
    // Sweeping first means links made by this run are never swept by it.
    sweepAllDanglingLinks(triplet, plugins, effects.places(), removable.packages(), report);
    RunPlan plan;
    exposeAll(effects.places(), removable, report, plan);
    plan.seal();
    // Last, so that what the sweep and the exposure removed can leave its directories empty.
    clearToThePlan(targets, plan, removable, effects.places(), report);
    effects.end(report, true);
    return report.counts();
}

RunCounts unlinkAll(Effects &effects)
{
    RunReport report(effects.teller());
    const std::unique_ptr<RunLock> lock = beginRun(effects, report);
    const QList<QByteArray> targets =
        directoriesToClear(queryHostTriplet(report), pluginDirectoriesThereAre());
    // A plan that holds nothing: every link of the program's own goes.
    RemovableDirectories removable(targets);
    clearToThePlan(targets, RunPlan::unlinkingAll(), removable, effects.places(), report);
    effects.end(report, false);
    return report.counts();
}
