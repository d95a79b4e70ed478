#include "exposure/link_plan.h"

#include "exposure/autostart_withdrawal.h"
#include "exposure/place_actions.h"
#include "system/host_triplet.h"
#include "system/layout.h"

#include <QDir>

void exposeListing(const AppListing &listing, RunReport *report, MirrorContext &context)
{
    const QString &entriesDir = listing.entriesDir;
    if (entriesDir.isEmpty())
        return;
    const bool autostart =
        context.autostartPermitted.contains(withTrailingSlash(entriesDir.toUtf8()));
    if (!autostart && listing.name == appIdentifier(listing.record)) {
        // A permission withdrawn by an update: the links it granted go, not just the new ones.
        // Another directory's record naming this one must not take them away.
        withdrawAutostartLinks(entriesDir + QStringLiteral("/autostart"),
                               QString::fromLatin1(kAutostartDir), context.effects, report);
    }

    // The plugin rules come last; their directory is tested once, on reaching the first of them.
    bool pluginsTested = false;
    bool pluginsPresent = false;
    HostTriplet triplet;
    for (const LinkRule &rule : kLinkPlan) {
        if (rule.condition == LinkCondition::AutostartPermitted && !autostart)
            continue;
        if (rule.condition == LinkCondition::PluginsPresent) {
            if (!pluginsTested) {
                pluginsTested = true;
                pluginsPresent = QDir(entriesDir + QStringLiteral("/plugins")).exists();
                if (pluginsPresent)
                    triplet = queryHostTriplet();
            }
            if (!pluginsPresent)
                continue;
        }
        const QString target =
            rule.targetDir ? QString::fromLatin1(rule.targetDir) : multiarchFcitxDir(triplet);
        mirrorTree(entriesDir + QLatin1Char('/') + QString::fromLatin1(rule.sourceSubPath), target,
                   report, &context);
    }
}

void exposeApplication(const AppRecord &record, RunReport *report)
{
    PlaceActions actions;
    MirrorContext context{actions, {}, {}, {}, 0};
    const QString entriesDir = linkableEntriesDir(record);
    if (autostartPermitted(record)) // alone, the record decides for the entries it names
        context.autostartPermitted.insert(withTrailingSlash(entriesDir.toUtf8()));
    exposeListing(AppListing{{}, true, record, entriesDir, {}}, report, context);
}
