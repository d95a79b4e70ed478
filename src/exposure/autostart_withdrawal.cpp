#include "exposure/autostart_withdrawal.h"

#include "system/directories.h"
#include "system/place_look.h"
#include "system/tree_walk.h"

#include <sys/stat.h>

void withdrawAutostartLinks(const QString &autostartSourceDir, const QString &autostartDir,
                            PlaceEffects &effects, RunReport *report)
{
    // Without the source no such link can lead anywhere, and the sweep has taken the dangling ones.
    struct stat status {
    };
    if (::stat(autostartSourceDir.toUtf8().constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    const QByteArray sourcePrefix = withTrailingSlash(autostartSourceDir.toUtf8());
    const QByteArray root = cleanPath(autostartDir.toUtf8());
    const QByteArray base = withTrailingSlash(root);
    QByteArray path;
    const auto leadsIntoSource = [&](int dirFd, const char *name) {
        const PlaceLook look = lookAtLinkPlace(dirFd, name);
        return look.kind == PlaceKind::Link &&
               linkTargetPath(look.content, path).startsWith(sourcePrefix);
    };
    // The walk opens every directory below the root without following a link.
    walkTreeLinks(base, [&](const TreeEntry &entry) {
        path = base + entry.relativePath;
        if (!leadsIntoSource(entry.dirFd, entry.name))
            return;
        const int error =
            effects.removeLink({entry.dirFd, entry.name, path, root.size()}, leadsIntoSource);
        if (report)
            report->autostartLinkWithdrawn(path, error);
    });
}
