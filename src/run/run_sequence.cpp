#include "run/run_sequence.h"

#include "exposure/app_catalogue.h"
#include "exposure/link_plan.h"
#include "exposure/staging_leftovers.h"
#include "run/open_file_limit.h"
#include "system/layout.h"
#include "system/log_category.h"
#include "system/run_lock.h"
#include "system/run_report.h"
#include "upkeep/cache_refresh.h"
#include "upkeep/dangling_sweep.h"

#include <QDebug>
#include <memory>
#include <unistd.h>

namespace
{

/// Applies the link plan to every application in catalogue order, telling the report which
/// were passed over and why.
void exposeAll(RunReport &report)
{
    // The listing, and with it the catalogue, lives only as long as the exposure phase.
    const QList<AppListing> listings = listApplications();
    TargetDirectories targets; // open for the whole phase: every application meets the same ones
    for (const AppListing &listing : listings) {
        const QString dir =
            QString::fromLatin1(kApplicationsRoot) + QLatin1Char('/') + listing.name;
        if (listing.hasRecord) {
            const QString identifier = appIdentifier(listing.record);
            if (isPlainPathComponent(identifier)) {
                report.applicationLinked();
                if (identifier != listing.name && !report.dryRun())
                    qCDebug(lcEntrylinker).noquote()
                        << printablePath(dir.toUtf8()) + QLatin1Char(':') << "its appid"
                        << printablePath(identifier.toUtf8())
                        << "names the entries of another directory";
            } else {
                report.applicationPassedOver(dir, listing.problem.isEmpty()
                                                      ? QStringLiteral("no usable appid")
                                                      : listing.problem);
            }
            exposeApplication(listing.record, &report, listing.name, &targets);
        } else {
            report.applicationPassedOver(dir, listing.problem);
        }
    }
}

} // namespace

void runAllPhases(bool dryRun)
{
    RunReport report(dryRun);
    const bool asRoot = ::geteuid() == 0;
    if (!dryRun && !asRoot)
        qCWarning(lcEntrylinker) << "not running as root: the system directories cannot change";
    // Real runs take turns: two swapping links at one place would undo each other's work. A dry
    // run changes nothing and takes no lock, but tells what the next run will clear.
    std::unique_ptr<RunLock> lock;
    if (!dryRun && asRoot) {
        lock = std::make_unique<RunLock>(QByteArray(kRunLockPath));
        if (!lock->held())
            qCWarning(lcEntrylinker).noquote()
                << "running without the lock"
                << QString::fromLatin1(kRunLockPath) + QLatin1Char(':')
                << QString::fromLocal8Bit(lock->why());
    }
    clearStagingLeftovers(lock ? lock->notedPlaces() : readNotedPlaces(kRunLockPath), report);
    // The walk holds one directory open per level: a deep tree must not run out of descriptors.
    raiseOpenFileLimit();
    // Sweeping first means links made by this run are never swept by it.
    sweepAllDanglingLinks(&report);
    exposeAll(report);
    if (lock)
        lock->clearNotes(); // every place this run noted is finished
    if (dryRun) {
        refreshSystemCaches(&report);
        report.summarize(); // a preview ends with its total
        return;
    }
    report.summarize();
    qInfo() << kBannerLine;
    refreshSystemCaches(&report);
}
