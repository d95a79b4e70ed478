#include "exposure/autostart_withdrawal.h"

#include "exposure/link_place.h"
#include "system/directories.h"
#include "system/tree_walk.h"

#include <sys/stat.h>

void withdrawAutostartLinks(const QString &autostartSourceDir, const QString &autostartDir,
                            RunReport *report)
{
    // Without the source no such link can lead anywhere, and the sweep has taken the dangling ones.
    struct stat status {
    };
    if (::stat(autostartSourceDir.toUtf8().constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    const QString sourcePrefix = autostartSourceDir + QLatin1Char('/');
    const QByteArray base = withTrailingSlash(autostartDir.toUtf8());
    const auto leadsIntoSource = [&](const QByteArray &path) {
        const PlaceLook look = lookAtLinkPlace(path);
        return look.kind == PlaceKind::Link &&
               linkTargetPath(look.content, path).startsWith(sourcePrefix);
    };
    walkTreeLinks(base, [&](const QByteArray &relative) {
        const QByteArray path = base + relative;
        if (!leadsIntoSource(path))
            return;
        if ((report && report->dryRun()) || removeLinkIfStill(path, leadsIntoSource)) {
            if (report)
                report->autostartLinkWithdrawn(path);
        }
    });
}
