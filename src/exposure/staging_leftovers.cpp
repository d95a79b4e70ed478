// What a run killed part way left under a staging name, found by the places it noted: each is
// settled by the same rule as a replacement (a link of the program's own goes, anything else
// returns to its place). The notes of one fixed directory share one tree of descriptors.

#include "exposure/staging_leftovers.h"

#include "system/directories_beneath.h"
#include "system/link_swap.h"
#include "system/ownership.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace
{

/// Calls `visit` with each noted place whose directory is still there, and the path of its
/// staging name. One tree of descriptors per fixed directory, so that the many places of one
/// directory (a withdrawn tree's) cost one open of it, not one walk down to it each.
template <typename Visit> void forEachNotedPlace(const QList<NotedPlace> &places, Visit visit)
{
    std::map<QByteArray, std::unique_ptr<DirectoriesBeneath>> trees; // few: the fixed directories
    for (const NotedPlace &noted : places) {
        std::unique_ptr<DirectoriesBeneath> &targets = trees[noted.root];
        if (!targets)
            targets = std::make_unique<DirectoriesBeneath>(noted.root);
        const QByteArray path = noted.root + '/' + noted.relative;
        const PathIndex slash = path.lastIndexOf('/');
        const DirectoriesBeneath::Opened dir = targets->open(path, slash, false);
        if (dir.fd < 0)
            continue; // its directory is gone, and the staging name with it
        const LinkPlace place{dir.fd, path.constData() + slash + 1, path, noted.root.size()};
        visit(noted, place, path.left(slash + 1) + stagingNameFor(place.name));
    }
}

} // namespace

QList<NotedPlace> placesStillStaged(const QList<NotedPlace> &places)
{
    QList<NotedPlace> staged;
    forEachNotedPlace(
        places, [&](const NotedPlace &noted, const LinkPlace &place, const QByteArray &staging) {
            struct stat status {
            };
            const char *name = staging.constData() + staging.lastIndexOf('/') + 1;
            if (::fstatat(place.dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                staged.append(noted);
        });
    return staged;
}

void clearStagingLeftovers(const QList<NotedPlace> &places, PlaceEffects &effects,
                           RunReport &report)
{
    forEachNotedPlace(places,
                      [&](const NotedPlace &, const LinkPlace &place, const QByteArray &staging) {
                          // Removed or put back where it came from, it is settled either way.
                          const Removal settled = effects.settleStagingName(
                              place, ownLinkRule(place.path, OwnershipAt::WhereTheLinkGoes));
                          if (settled.end == RemovalEnd::Gone || settled.end == RemovalEnd::NotOurs)
                              report.leftoverCleared(staging);
                          else if (settled.end != RemovalEnd::NothingThere)
                              report.leftoverNotCleared(staging, settled.error);
                      });
}
