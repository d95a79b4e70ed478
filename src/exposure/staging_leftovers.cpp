#include "exposure/staging_leftovers.h"

#include "exposure/link_swap.h"
#include "exposure/ownership.h"
#include "system/directories_beneath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

void clearStagingLeftovers(const QList<NotedPlace> &places, PlaceEffects &effects,
                           RunReport &report)
{
    for (const NotedPlace &noted : places) {
        DirectoriesBeneath targets(noted.root);
        const QByteArray path = noted.root + '/' + noted.relative;
        const PathIndex slash = path.lastIndexOf('/');
        const DirectoriesBeneath::Opened dir = targets.open(path, slash, false);
        if (dir.fd < 0)
            continue; // its directory is gone, and the staging name with it
        const LinkPlace place{dir.fd, path.constData() + slash + 1, path, noted.root.size()};
        const QByteArray staging = path.left(slash + 1) + stagingNameFor(place.name);
        const int error = effects.settleStagingName(place, [&](int dirFd, const char *name) {
            return isOwnLink(lookAtLinkPlace(dirFd, name), path, isDanglingLink(dirFd, name));
        });
        if (error == 0)
            report.leftoverCleared(staging);
        else if (error != ENOENT)
            report.leftoverNotCleared(staging, error);
    }
}
