// The run, phase by phase, in its fixed order: clear what a killed run left, sweep, expose every
// application, clear what applications left, then the summary, the banner and the refresh. The
// one place that knows whether this is a dry run: it chooses the effects and the report's teller,
// and the phases only call them.

#include "run/run_sequence.h"

#include "effects/tellers.h"
#include "exposure/app_catalogue.h"
#include "exposure/link_plan.h"
#include "exposure/staging_leftovers.h"
#include "run/open_file_limit.h"
#include "run/preview_effects.h"
#include "run/system_effects.h"
#include "system/directories.h"
#include "system/layout.h"
#include "system/log_category.h"
#include "system/run_lock.h"
#include "system/run_report.h"
#include "upkeep/cache_refresh.h"
#include "upkeep/dangling_sweep.h"
#include "upkeep/own_remains.h"

#include <QDebug>
#include <memory>
#include <unistd.h>

namespace
{

/// The target directory of `rule`, clean, with `triplet` for the multiarch one.
QByteArray targetOf(const LinkRule &rule, const HostTriplet &triplet)
{
    return cleanPath(rule.targetDir ? QByteArray(rule.targetDir)
                                    : multiarchFcitxDir(triplet).toUtf8());
}

/// Applies the link plan to every application in catalogue order, through `effects`, telling
/// the report which were passed over and why; returns the source trees whose links are to go.
std::vector<Withdrawal> exposeAll(RunReport &report, PlaceEffects &effects,
                                  const HostTriplet &triplet, RemovableDirectories &removable)
{
    // The listing, and with it the catalogue, lives only as long as the exposure phase.
    const QList<AppListing> listings = listApplications();
    // Open for the whole phase: every application meets the same directories.
    MirrorContext context{effects, {}, {}, {}, 0};
    context.removable = &removable;
    for (int position = 0; position < listings.size(); ++position)
        if (!listings.at(position).entriesDir.isEmpty()) {
            const QByteArray entries = withTrailingSlash(listings.at(position).entriesDir.toUtf8());
            context.lastPosition.insert(entries, position);
            // Autostart is the owner's to grant: the record of the directory its appid names. A
            // record elsewhere naming the same entries neither grants nor withdraws it.
            const AppListing &listing = listings.at(position);
            if (listing.name == appIdentifier(listing.record) && autostartPermitted(listing.record))
                context.autostartPermitted.insert(entries);
        }
    for (int position = 0; position < listings.size(); ++position) {
        const AppListing &listing = listings.at(position);
        const QString dir =
            QString::fromLatin1(kApplicationsRoot) + QLatin1Char('/') + listing.name;
        if (!listing.untrusted.path.isEmpty()) {
            report.applicationUntrusted(listing.untrusted.path, listing.untrusted.reason);
            // What it linked while it was trusted goes, unless a trusted record names the same
            // entries and decides for them. Its record is not read: the directory's own name is.
            const QByteArray entries = dir.toUtf8() + "/entries";
            if (isPlainPathComponent(listing.name) && !context.lastPosition.contains(entries + '/'))
                for (const LinkRule &rule : kLinkPlan) // whatever its record said: it is not read
                    context.withdrawals.push_back(
                        {targetOf(rule, triplet), entries + '/' + rule.sourceSubPath});
            continue;
        }
        if (listing.entriesDir.isEmpty()) {
            report.applicationPassedOver(dir, listing.problem);
            continue;
        }
        report.applicationLinked();
        const QString identifier = appIdentifier(listing.record);
        if (identifier != listing.name)
            report.appidNamesAnotherDirectory(dir, identifier);
        context.position = position;
        exposeListing(listing, &report, context);
    }
    return std::move(context.withdrawals);
}

/// Clears, below the link plan's target directories, the links of `withdrawals`, the empty
/// directories the program made and its dangling links where the sweep does not reach, or where
/// its find did not finish.
void clearRemainsOfApplications(const SweepOutcome &sweep, const QList<QByteArray> &targets,
                                const std::vector<Withdrawal> &withdrawals,
                                RemovableDirectories &removable, PlaceEffects &effects,
                                RunReport &report)
{
    QList<QByteArray> swept;
    for (const QString &dir : sweepDirectories(sweep.triplet))
        if (!sweep.unfinished.contains(dir))
            swept.append(cleanPath(dir.toUtf8()));
    clearOwnRemains(targets, swept, withdrawals, removable, effects, report);
}

} // namespace

void runAllPhases(bool dryRun)
{
    OperatorLog log;
    PreviewLines lines;
    RunReport report(dryRun ? static_cast<Teller &>(lines) : log);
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
    // The one place that knows the mode: the phases only call the effects chosen here.
    SystemEffects system;
    PreviewEffects preview(report);
    Effects &effects = dryRun ? static_cast<Effects &>(preview) : system;
    const QList<NotedPlace> noted = lock ? lock->notedPlaces() : readNotedPlaces(kRunLockPath);
    clearStagingLeftovers(noted, effects.places(), report);
    if (lock) // from here on the notes hold only what this run leaves outstanding
        lock->keepNotesOnly(placesStillStaged(noted));
    // The walk holds one directory open per level: a deep tree must not run out of descriptors.
    raiseOpenFileLimit();
    // Sweeping first means links made by this run are never swept by it.
    const SweepOutcome sweep = sweepAllDanglingLinks(&effects);
    QList<QByteArray> targets;
    for (const LinkRule &rule : kLinkPlan)
        targets.append(targetOf(rule, sweep.triplet));
    RemovableDirectories removable(targets); // one rule, and one question to dpkg, per run
    const std::vector<Withdrawal> withdrawals =
        exposeAll(report, effects.places(), sweep.triplet, removable);
    // Last, so that what the sweep and the exposure removed can leave its directories empty.
    clearRemainsOfApplications(sweep, targets, withdrawals, removable, effects.places(), report);
    if (dryRun) {
        effects.refresh();
        report.summarize(); // a preview ends with its total
        return;
    }
    report.summarize();
    qInfo() << kBannerLine;
    effects.refresh();
}
