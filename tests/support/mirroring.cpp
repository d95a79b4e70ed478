/*
 * Lets tests call single steps of the exposure and the sweep without setting up a run. Each
 * function builds its own effects and report, passes them to the real code and drops them on
 * return, so calls share no state in memory. A caller that wants to read the report passes its
 * own.
 */
#include "mirroring.h"

#include "effects/system_effects.h"
#include "exposure/app_catalogue.h"
#include "exposure/link_plan.h"
#include "exposure/tree_mirror.h"
#include "system/directories.h"
#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/removable_directories.h"

#include <memory>

namespace
{

/// What one call needs: the effects, the directory rule, a report, and the context over them.
struct OneCall {
    // Members are initialised in the order they are declared, so `context` has to stay last: it is
    // built from the others. `report` is filled only when none was given, and only then
    // dereferenced.
    explicit OneCall(RunReport *given)
        : report(given ? nullptr : std::make_unique<RunReport>(effects.teller())),
          context(effects, removable, given ? *given : *report, plan)
    {
    }

    SystemEffects effects;
    RemovableDirectories removable{{"/usr", "/etc"}};
    std::unique_ptr<RunReport> report;
    RunPlan plan;
    MirrorContext context;
};

} // namespace

void mirrorTree(const QString &sourceDir, const QString &targetDir, RunReport *report)
{
    OneCall call(report);
    mirrorTree(sourceDir, targetDir, call.context);
}

LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean,
                       RunReport *report)
{
    OneCall call(report);
    // The directory keeps its slash: "/usr/share/a" gives "/usr/share/". The full path and the
    // slash's position are then set by hand, as linkEntry() is called directly.
    Mirror mirror(entryPath, linkPath.left(linkPath.lastIndexOf('/') + 1), entryPathClean,
                  call.context);
    mirror.linkPath = linkPath;
    mirror.slash = linkPath.lastIndexOf('/');
    return linkEntry(mirror);
}

void exposeApplication(const AppRecord &record, RunReport *report)
{
    OneCall call(report);
    AppListing listing;
    listing.entriesDir = linkableEntriesDir(record);
    listing.record = record;
    // No linkable entries: leave before the listing is marked linkable.
    if (listing.entriesDir.isEmpty())
        return;
    listing.verdict = ListingVerdict::Linkable;
    if (autostartPermitted(record))
        call.context.autostartPermitted.insert(withTrailingSlash(listing.entriesDir.toUtf8()));
    exposeListing(listing, call.context);
}

void sweepAllDanglingLinks()
{
    SystemEffects effects;
    RunReport report(effects.teller());
    const HostTriplet triplet = queryHostTriplet();
    const QStringList plugins = pluginDirectoriesThereAre();
    PackagedPaths packages({"/usr", "/etc"});
    sweepAllDanglingLinks(triplet, plugins, effects, packages, report);
}
