// The exposure phase: every listed application in catalogue order, with what they share. Where
// two applications map an entry to one place, the last in the catalogue has it; an earlier one
// leaves that link alone instead of replacing it only for the later one to put it back. Autostart
// is the owner's to grant: the record of the directory its appid names, read once per run.

#include "exposure/exposure_phase.h"

#include "exposure/app_catalogue.h"
#include "exposure/link_plan.h"
#include "exposure/place_decision.h"
#include "system/directories.h"
#include "system/layout.h"
#include "system/ownership.h"

#include <limits>

void exposeAll(PlaceEffects &effects, RemovableDirectories &removable, RunReport &report,
               RunPlan &plan)
{
    // The listing, and with it the catalogue, lives only as long as the exposure phase.
    int rootError = 0;
    const QList<AppListing> listings = listApplications(RecordKept::ForLinking, &rootError);
    if (rootError != 0) { // nothing can be told of any application: all their links stay
        report.applicationsRootUnreadable(kApplicationsRoot, rootError);
        plan.keepBelow(kApplicationsRoot);
    }
    // Open for the whole phase: every application meets the same directories.
    MirrorContext context(effects, removable, report, plan);
    for (int position = 0; position < listings.size(); ++position) {
        const AppListing &listing = listings.at(position);
        if (listing.verdict != ListingVerdict::Linkable)
            continue;
        const QByteArray entries = withTrailingSlash(listing.entriesDir.toUtf8());
        context.lastPosition.insert(entries, position);
        context.entriesAt.resize(size_t(position) + 1);
        context.entriesAt[size_t(position)] = entries;
        plan.application(listing.entriesDir.toUtf8(), ApplicationFate::Linked);
        // A record elsewhere naming the same entries neither grants nor withdraws it.
        if (listing.ownsItsEntries && listing.grantsAutostart) {
            context.autostartPermitted.insert(entries);
            plan.autostartGranted(listing.entriesDir.toUtf8());
        }
    }
    for (int position = 0; position < listings.size(); ++position) {
        const AppListing &listing = listings.at(position);
        const QString dir =
            QString::fromLatin1(kApplicationsRoot) + QLatin1Char('/') + listing.name;
        switch (listing.verdict) {
        case ListingVerdict::Untrusted:
            report.applicationUntrusted(listing.untrusted.path, listing.untrusted.reason);
            // What it linked while it was trusted goes, unless a trusted record names the same
            // entries and decides for them. Its record is not read: the directory's own name is.
            if (isPlainPathComponent(listing.name))
                plan.application(dir.toUtf8() + "/entries", ApplicationFate::Untrusted);
            break;
        case ListingVerdict::PassedOver:
            report.applicationPassedOver(dir, listing.problem);
            if (!isPlainPathComponent(listing.name))
                break;
            if (listing.mayPass) // an info that cannot be read now may be read by the next run
                plan.keepBelow(dir.toUtf8());
            else
                plan.application(dir.toUtf8() + "/entries", ApplicationFate::PassedOver);
            break;
        case ListingVerdict::Linkable:
            report.applicationLinked();
            if (!listing.ownsItsEntries)
                report.appidNamesAnotherDirectory(dir, appIdentifier(listing.record));
            context.position = position;
            exposeListing(listing, context);
            break;
        }
    }
    settleLeftPlaces(context);
}

bool laterApplicationsLink(Mirror &mirror, const LinkPlace &place, const QByteArray &content)
{
    const MirrorContext &context = mirror.context;
    if (context.lastPosition.isEmpty())
        return false;
    if (mirror.aliasContent)
        return context.position != std::numeric_limits<int>::max();
    const QByteArray entries = entriesDirectoryOf(content, place.path);
    const QByteArray own = entriesDirectoryOf(mirror.entryPath, mirror.entryPath);
    if (entries.isEmpty() || own.isEmpty() ||
        context.lastPosition.value(entries, -1) <= context.position)
        return false;
    // Only what that application will put back itself: its own entry for this very place, a
    // file it mirrors here (an autostart entry only with its permission).
    const QByteArray theirs = entries + mirror.entryPath.mid(own.size());
    if (linkTargetPath(content, place.path) != theirs)
        return false;
    if (mirror.targets.root() == kAutostartDir && !context.autostartPermitted.contains(entries))
        return false;
    // A file of theirs that others can change is withdrawn, not put back: this one links here.
    return !context.effects.dangling(place) && mirror.context.sourceTrust.isTrustedEntry(theirs);
}
