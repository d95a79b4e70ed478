#include "exposure/link_plan.h"

#include "exposure/autostart_withdrawal.h"
#include "exposure/tree_mirror.h"
#include "run/host_triplet.h"
#include "system/layout.h"

#include <QDir>

const std::array<LinkRule, 15> &linkPlan()
{
    static const std::array<LinkRule, 15> plan{{
        {"autostart", kAutostartDir, LinkCondition::AutostartPermitted},
        {"applications", "/usr/share/applications", LinkCondition::Always},
        {"icons", "/usr/share/icons", LinkCondition::Always},
        {"mime", "/usr/share/mime", LinkCondition::Always},
        {"glib-2.0", "/usr/share/glib-2.0", LinkCondition::Always},
        {"services", "/usr/share/dbus-1/services", LinkCondition::Always},
        {"GConf", "/usr/share/GConf", LinkCondition::Always},
        {"help", "/usr/share/help", LinkCondition::Always},
        {"locale", "/usr/share/locale", LinkCondition::Always},
        {"fcitx", "/usr/share/fcitx", LinkCondition::Always},
        {"polkit", "/usr/share/polkit-1", LinkCondition::Always},
        {"fonts/conf", "/etc/fonts/conf.d", LinkCondition::Always},
        {"fonts/files", "/usr/share/fonts", LinkCondition::Always},
        {"plugins/fcitx", nullptr, LinkCondition::PluginsPresent},
        {"plugins/browser", "/usr/lib/mozilla/plugins", LinkCondition::PluginsPresent},
    }};
    return plan;
}

bool isAcceptedAppIdentifier(const QString &identifier)
{
    return !identifier.isEmpty() && identifier != QLatin1String(".") &&
           identifier != QLatin1String("..") && !identifier.contains(QLatin1Char('/')) &&
           !identifier.contains(QChar(0));
}

void exposeApplication(const AppRecord &record)
{
    const QString identifier = appIdentifier(record);
    if (!isAcceptedAppIdentifier(identifier))
        return;
    const QString entriesDir = QString::fromLatin1(kApplicationsRoot) + QLatin1Char('/') +
                               identifier + QStringLiteral("/entries");
    const bool autostart = autostartPermitted(record);
    if (!autostart) {
        // A permission withdrawn by an update: the links it granted go, not just the new ones.
        withdrawAutostartLinks(entriesDir + QStringLiteral("/autostart"),
                               QString::fromLatin1(kAutostartDir));
    }

    // The plugin rules come last; their directory is tested once, on reaching the first of them.
    bool pluginsTested = false;
    bool pluginsPresent = false;
    HostTriplet triplet;
    for (const LinkRule &rule : linkPlan()) {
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
        mirrorTree(entriesDir + QLatin1Char('/') + QString::fromLatin1(rule.sourceSubPath), target);
    }
}
