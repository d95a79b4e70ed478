#include "exposure/staging_leftovers.h"

#include "exposure/link_place.h"
#include "system/directories_beneath.h"
#include "system/log_category.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

void clearStagingLeftovers(const QList<NotedPlace> &places, RunReport &report)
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
        struct stat status {
        };
        if (::fstatat(dir.fd, staging.constData() + slash + 1, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // the run finished with this place
        if (report.dryRun()) {
            report.leftoverCleared(staging);
            continue;
        }
        const int error = settleStagingName(
            place, [&](int dirFd, const char *name) { return mayReplace(dirFd, name, path); });
        if (error == 0)
            report.leftoverCleared(staging);
        else if (error != ENOENT)
            qCWarning(lcEntrylinker).noquote()
                << "could not clear what an interrupted run left:" << printablePath(staging)
                << QString::fromLocal8Bit(std::strerror(error));
    }
}
