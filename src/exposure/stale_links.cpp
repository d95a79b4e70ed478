// The links of this program's that no entry maps to any more: an entry that became a directory,
// a link to one, a FIFO, or untrusted. Each is removed only while it holds exactly the path of the
// entry it was made for, so a link another application or an administrator put there stays.

#include "exposure/stale_links.h"

#include "system/ownership.h"

namespace
{

/// The place of `linkPath` in the directory `dirFd`.
LinkPlace placeIn(int dirFd, const QByteArray &linkPath, PathIndex rootLength)
{
    return {dirFd, linkPath.constData() + linkPath.lastIndexOf('/') + 1, linkPath, rootLength};
}

/// Removes the link at `linkPath` (in `dirFd`) when `goes` holds for what one look found there,
/// while it still holds what was judged, and tells it as removed for `because`. True when it is
/// gone.
template <typename Goes>
bool removeOwnLinkIf(Mirror &mirror, int dirFd, const QByteArray &linkPath, LinkRemoved because,
                     Goes goes)
{
    PlaceEffects &effects = mirror.context.effects;
    const LinkPlace place = placeIn(dirFd, linkPath, mirror.targets.root().size());
    const PlaceLook look = effects.look(place);
    if (look.kind != PlaceKind::Link || !goes(look, place))
        return false;
    const Removal removal = effects.removeLink(place, [&look](int fd, const char *name) {
        const PlaceLook again = lookAtLinkPlace(fd, name);
        return again.kind == PlaceKind::Link && again.content == look.content;
    });
    mirror.context.report.linkRemoval(because, linkPath, removal);
    return removal.gone();
}

/// Removes the link at `linkPath` (in `dirFd`) if it is a directory link of this program's (one
/// into an application's entries that leads to a directory): where files need a real directory,
/// they win, since nothing is ever written below such a link. True when it is gone.
bool giveWay(Mirror &mirror, int dirFd, const QByteArray &linkPath)
{
    return removeOwnLinkIf(mirror, dirFd, linkPath, LinkRemoved::NeededAsADirectory,
                           [&](const PlaceLook &look, const LinkPlace &place) {
                               return !entriesDirectoryOf(look.content, linkPath).isEmpty() &&
                                      mirror.context.effects.leadsToADirectory(place);
                           });
}

} // namespace

bool removeStaleOwnLink(Mirror &mirror, int dirFd, const QByteArray &linkPath,
                        const QByteArray &entryPath, LinkRemoved because)
{
    return removeOwnLinkIf(
        mirror, dirFd, linkPath, because, [&](const PlaceLook &look, const LinkPlace &) {
            return linkLeadsTo(look.content, linkPath, entryPath, mirror.entryPathsClean);
        });
}

void withdrawEntry(Mirror &mirror, LinkRemoved because)
{
    const DirectoriesBeneath::Opened dir =
        mirror.targets.open(mirror.linkPath, mirror.slash, false);
    if (dir.fd >= 0)
        removeStaleOwnLink(mirror, dir.fd, mirror.linkPath, mirror.entryPath, because);
}

DirectoriesBeneath::Opened openLinkDirectory(Mirror &mirror, PathIndex dirLength)
{
    PlaceEffects &effects = mirror.context.effects;
    DirectoriesBeneath::Opened dir =
        effects.openDirectory(mirror.targets, mirror.linkPath, dirLength);
    if (dir.fd >= 0 || dir.blocker.isEmpty() || dir.blocker.size() <= mirror.linkBase)
        return dir;
    const QByteArray blocker = dir.blocker;
    const QByteArray source =
        mirror.entryPath.left(mirror.entryBase) + blocker.mid(mirror.linkBase);
    // The link's own directory exists, or the link would not be in the way; in a preview it may
    // be one the run makes first (no descriptor, no error).
    const DirectoriesBeneath::Opened holder =
        effects.openDirectory(mirror.targets, blocker, blocker.lastIndexOf('/'));
    if ((holder.fd < 0 && holder.error != 0) ||
        (!removeStaleOwnLink(mirror, holder.fd, blocker, source, LinkRemoved::NoLongerAFile) &&
         !giveWay(mirror, holder.fd, blocker)))
        return dir;
    return effects.openDirectory(mirror.targets, mirror.linkPath, dirLength);
}
