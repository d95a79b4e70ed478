#include "exposure/link_plan.h"

#include "exposure/tree_mirror.h"
#include "system/host_triplet.h"
#include "system/layout.h"

#include <QDir>

void exposeListing(const AppListing &listing, MirrorContext &context)
{
    const QString &entriesDir = listing.entriesDir;
    if (entriesDir.isEmpty())
        return;
    const bool autostart =
        context.autostartPermitted.contains(withTrailingSlash(entriesDir.toUtf8()));
    if (!autostart) // a permission withdrawn by an update: the links it granted go too
        context.withdrawals.push_back({QByteArray(kAutostartDir),
                                       entriesDir.toUtf8() + "/autostart",
                                       LinkRemoved::AutostartNotGranted});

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
        mirrorTree(entriesDir + QLatin1Char('/') + QString::fromLatin1(rule.sourceSubPath),
                   QString::fromUtf8(targetDirOf(rule, triplet)), context);
    }
}
