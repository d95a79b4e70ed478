#include "exposure/link_plan.h"

#include "exposure/autostart_withdrawal.h"
#include "exposure/tree_mirror.h"
#include "system/host_triplet.h"
#include "system/layout.h"

#include <QDir>

void exposeApplication(const AppRecord &record, RunReport *report, const QString &listedName,
                       TargetDirectories *targets)
{
    const QString identifier = appIdentifier(record);
    if (!isPlainPathComponent(identifier))
        return;
    const QString entriesDir = QString::fromLatin1(kApplicationsRoot) + QLatin1Char('/') +
                               identifier + QStringLiteral("/entries");
    const bool autostart = autostartPermitted(record);
    if (!autostart && listedName == identifier) {
        // A permission withdrawn by an update: the links it granted go, not just the new ones.
        // Another directory's record naming this one must not take them away.
        withdrawAutostartLinks(entriesDir + QStringLiteral("/autostart"),
                               QString::fromLatin1(kAutostartDir), report);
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
                   report, targets);
    }
}
