// A link of this program's that stands where the plan needs a directory: it goes at once, in the
// exposure, so that the files below are linked in the same run. Only a link of the program's own
// goes (its mark, or its shape and no package's), and only while it holds what was judged.

#include "exposure/stale_links.h"

#include "exposure/alias_unfolding.h"
#include "system/ownership.h"

namespace
{

/// The place of `linkPath` in the directory `dirFd`.
LinkPlace placeIn(int dirFd, const QByteArray &linkPath, PathIndex rootLength)
{
    return {dirFd, linkPath.constData() + linkPath.lastIndexOf('/') + 1, linkPath, rootLength};
}

/// Removes the link at `linkPath` (in `dirFd`) when it is the program's own and `goes` holds for
/// what one look found there, while it still holds what was judged, and tells it as removed for
/// `because`. True when it is gone.
template <typename Goes>
bool removeOwnLinkIf(Mirror &mirror, int dirFd, const QByteArray &linkPath, LinkRemoved because,
                     Goes goes)
{
    PlaceEffects &effects = mirror.context.effects;
    const LinkPlace place = placeIn(dirFd, linkPath, mirror.targets.root().size());
    const PlaceLook look = effects.look(place);
    if (look.kind != PlaceKind::Link || !goes(look, place))
        return false;
    const LinkOwner owner =
        ownerOfLink(look.content, linkPath, effects.marked(place), false, OwnershipAt::Elsewhere,
                    mirror.context.removable.packages());
    if (owner == LinkOwner::Package)
        mirror.context.report.packagedLinkKept(linkPath);
    if (owner != LinkOwner::Program)
        return false;
    const Removal removal = effects.removeLink(place, stillTheLinkJudged(look.content, false));
    mirror.context.report.linkRemoval(because, linkPath, removal);
    return removal.gone();
}

} // namespace

DirectoriesBeneath::Opened openLinkDirectory(Mirror &mirror, PathIndex dirLength)
{
    PlaceEffects &effects = mirror.context.effects;
    DirectoriesBeneath::Opened dir =
        effects.openDirectory(mirror.targets, mirror.linkPath, dirLength);
    if (dir.fd >= 0 || dir.blocker.isEmpty() || dir.blocker.size() <= mirror.linkBase)
        return dir;
    const QByteArray blocker = dir.blocker;
    // An unfolding yields to what this run placed: an alias placed there keeps its place.
    if (!mirror.unfoldedFrom.isEmpty() && mirror.context.plan.holds(blocker))
        return dir;
    const QByteArray source =
        mirror.entryPath.left(mirror.entryBase) + mirror.entryOf(blocker.mid(mirror.linkBase));
    // The link's own directory exists, or the link would not be in the way; in a preview it may
    // be one the run makes first (no descriptor, no error).
    const DirectoriesBeneath::Opened holder =
        effects.openDirectory(mirror.targets, blocker, blocker.lastIndexOf('/'));
    if (holder.fd < 0 && holder.error != 0)
        return dir;
    // An entry that was a file, or an alias, and is a directory now; or a link to a directory,
    // where files of another application need a real one, since nothing is ever written below
    // such a link. An alias names no application: most often it was this one's own.
    const bool gone = removeOwnLinkIf(mirror, holder.fd, blocker, LinkRemoved::NoLongerAFile,
                                      [&](const PlaceLook &look, const LinkPlace &) {
                                          return linkLeadsTo(look.content, blocker, source,
                                                             mirror.entryPathsClean) ||
                                                 !leadsIntoApplications(look.content, blocker);
                                      }) ||
                      removeOwnLinkIf(mirror, holder.fd, blocker, LinkRemoved::NeededAsADirectory,
                                      [&](const PlaceLook &, const LinkPlace &place) {
                                          // Into an application: the ownership rule tells
                                          // whether it is its own.
                                          return effects.leadsToADirectory(place);
                                      });
    if (!gone)
        return dir;
    // An alias this run placed gave way to a directory: it is unfolded there once all are exposed.
    MirrorContext &context = mirror.context;
    if (const auto alias = context.aliasesPlaced.constFind(placeHash(blocker));
        alias != context.aliasesPlaced.constEnd())
        aliasGaveWay(mirror, blocker, *alias);
    return effects.openDirectory(mirror.targets, mirror.linkPath, dirLength);
}
