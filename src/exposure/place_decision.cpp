// What becomes of a link's place, and its life: one look gives the facts, a pure function of
// them the decision, so the run and its preview cannot decide differently, and one effect acts or
// is recorded. The trade-off: every place costs a look even in a tree that has not changed, so
// that a second run writes nothing.

#include "exposure/place_decision.h"

#include "exposure/alias_unfolding.h"
#include "exposure/exposure_phase.h"
#include "exposure/stale_links.h"
#include "system/ownership.h"
#include "upkeep/own_remains.h"

#include <QSet>
#include <cerrno>
#include <climits>
#include <limits>

namespace
{

/// The outcome of a place from the action taken and the errno of its last step: the one place
/// where an error becomes an outcome.
LinkResult outcomeOf(PlaceAction action, int error, const QByteArray &blocker = {})
{
    if (!blocker.isEmpty() || (error != 0 && action != PlaceAction::Keep))
        return {LinkOutcome::Failed, error, blocker};
    switch (action) {
    case PlaceAction::Right:
        return {LinkOutcome::AlreadyRight};
    case PlaceAction::Make:
        return {LinkOutcome::Made};
    case PlaceAction::Replace:
        return {LinkOutcome::Replaced};
    case PlaceAction::Keep:
        return {LinkOutcome::Kept};
    case PlaceAction::Fail:
        break;
    }
    return {LinkOutcome::Failed, error};
}

LinkResult placeLink(Mirror &mirror)
{
    PlaceEffects &effects = mirror.context.effects;
    // Decided before any directory is made for a link that can never be made.
    if (mirror.entryPath.size() >= PATH_MAX)
        return outcomeOf(PlaceAction::Fail, ENAMETOOLONG);
    const DirectoriesBeneath::Opened dir = openLinkDirectory(mirror, mirror.slash);
    if (dir.fd < 0 && !dir.blocker.isEmpty()) {
        // A link a package ships on the way is that package's way: nothing goes below it.
        PackagedPaths &packages = mirror.context.removable.packages();
        if (packages.contains(dir.blocker) && packages.unknownWhy().isEmpty()) {
            mirror.context.report.packagedLinkKept(dir.blocker);
            LinkResult result{LinkOutcome::KeptForPackage};
            result.belowAPackagesLink = true;
            return result;
        }
    }
    if (dir.fd < 0 && (dir.error != 0 || !dir.blocker.isEmpty()))
        return outcomeOf(PlaceAction::Fail, dir.error, dir.blocker);
    const LinkPlace place = mirror.place(dir.fd);
    // In a directory this run made, only a link of this run's can stand: the link is made at once,
    // and the place looked at only when one is there (symlinkat never takes a place). The same
    // decision as a look first, which a preview, making no directory, always takes.
    if (dir.fresh) {
        const int error = effects.makeLink(place, mirror.linkContent());
        if (error != EEXIST)
            return outcomeOf(PlaceAction::Make, error);
    }
    // A second look only when another process filled the empty place first, or when a directory
    // of this program's or a package's untrusted link gave way.
    bool directoryCleared = false;
    bool packagedLinkRemoved = false;
    for (int attempt = 0;; ++attempt) {
        const PlaceLook look = effects.look(place);
        // A directory at an alias's place is judged once every application is exposed: whether
        // anything there stays is known only then.
        if (look.kind == PlaceKind::NotALink && mirror.aliasContent && !mirror.aliasPlaceJudged)
            return {LinkOutcome::Kept, 0, {}, false, true};
        if (look.kind == PlaceKind::NotALink && !directoryCleared && dir.fd >= 0 &&
            !mirror.aliasContent) {
            directoryCleared = true;
            // Made for the links below an entry that is a file, or a link to a directory, now:
            // the link takes its place.
            if (clearOwnDirectoryAt(place, mirror.entryPath, mirror.context.removable, effects,
                                    mirror.context.report))
                continue;
        }
        const bool isLink = look.kind == PlaceKind::Link;
        const bool holdsTheEntry = isLink && mirror.holdsTheEntry(look.content);
        const LinkOwner owner =
            isLink && !holdsTheEntry
                ? ownerOfLink(look.content, mirror.linkPath, effects.marked(place),
                              effects.dangling(place), OwnershipAt::WhereTheLinkGoes,
                              mirror.context.removable.packages())
                : LinkOwner::Other;
        const bool own = owner == LinkOwner::Program;
        // An alias leads to a directory of the target tree, never to an entry itself.
        const PlaceFacts facts{look.kind, holdsTheEntry, own,
                               own && !mirror.aliasContent &&
                                   effects.leadsToTheSameFile(place, mirror.entryPath),
                               own && laterApplicationsLink(mirror, place, look.content)};
        const PlaceAction action = decidePlace(facts);
        if (owner == LinkOwner::Package) {
            // Told apart: a package's link is no one's to look at, unless others can change what
            // it shows; then it goes, and the place is this run's.
            if (packagedLinkRemoved ||
                packagedLinkStays(linkTargetPath(look.content, mirror.linkPath)))
                return {LinkOutcome::KeptForPackage};
            packagedLinkRemoved = true;
            RunReport &report = mirror.context.report;
            report.packagedLinkUntrusted(mirror.linkPath,
                                         PackagedPaths::packageOf(mirror.linkPath));
            const Removal removal =
                effects.removeLink(place, stillTheLinkJudged(look.content, false));
            report.linkRemoval(LinkRemoved::Untrusted, mirror.linkPath, removal);
            if (removal.end == RemovalEnd::Failed || removal.end == RemovalEnd::LeftoverInTheWay)
                return outcomeOf(PlaceAction::Fail, removal.error);
            continue; // the place is empty now, or holds what took it meanwhile
        }
        if (action == PlaceAction::Right && facts.laterApplicationsLink && !facts.entryLeadsThrough)
            return {LinkOutcome::AlreadyRight, 0, {}, true};
        switch (action) {
        case PlaceAction::Make: {
            const int error = effects.makeLink(place, mirror.linkContent());
            if (error == EEXIST && attempt == 0)
                continue;
            return outcomeOf(action, error);
        }
        case PlaceAction::Replace: {
            const Replacement replacement =
                effects.replaceLink(place, mirror.linkContent(),
                                    ownLinkRule(mirror.linkPath, OwnershipAt::WhereTheLinkGoes));
            if (replacement.result == ReplaceResult::Kept)
                return outcomeOf(PlaceAction::Keep, 0);
            return outcomeOf(action, replacement.error);
        }
        case PlaceAction::Fail:
            return outcomeOf(action, look.error);
        case PlaceAction::Right:
        case PlaceAction::Keep:
            return outcomeOf(action, 0);
        }
    }
}

} // namespace

PlaceAction decidePlace(const PlaceFacts &facts)
{
    switch (facts.kind) {
    case PlaceKind::Empty:
        return PlaceAction::Make;
    case PlaceKind::Unreadable:
        return PlaceAction::Fail;
    case PlaceKind::NotALink:
        return PlaceAction::Keep;
    case PlaceKind::Link:
        break;
    }
    if (facts.holdsTheEntry)
        return PlaceAction::Right;
    if (!facts.own)
        return PlaceAction::Keep;
    // A link that would lead to itself, or one that a later application of this run would put
    // back at once: leaving it is what the run ends with anyway, and writes nothing.
    if (facts.entryLeadsThrough || facts.laterApplicationsLink)
        return PlaceAction::Right;
    return PlaceAction::Replace;
}

namespace
{

/// The entry at hand, to be placed once the exposure is over.
MirrorContext::LeftPlace leftPlaceOf(const Mirror &mirror)
{
    const bool alias = mirror.aliasContent;
    return {mirror.entryPath.left(mirror.entryBase),
            mirror.linkPath.left(mirror.linkBase),
            mirror.linkPath.mid(mirror.linkBase),
            mirror.entryPathsClean,
            alias ? *mirror.aliasContent : QByteArray(),
            alias && mirror.aliasTarget ? *mirror.aliasTarget : QByteArray(),
            alias ? mirror.realBase : QByteArray()};
}

} // namespace

LinkResult linkEntry(Mirror &mirror)
{
    const LinkResult result = placeLink(mirror);
    MirrorContext &context = mirror.context;
    if (result.leftToLater) { // the later application's to hold and tell, or not
        context.leftToLater.push_back(leftPlaceOf(mirror));
        return result;
    }
    if (result.belowAPackagesLink) // told once, as that link's
        return result;
    if (result.atADirectory) { // held and told once it is unfolded there, or placed after all
        context.aliasesAtDirectories.push_back(leftPlaceOf(mirror));
        return result;
    }
    if (mirror.aliasContent && result.outcome != LinkOutcome::Failed &&
        result.outcome != LinkOutcome::Kept && result.outcome != LinkOutcome::KeptForPackage)
        context.aliasesPlaced.insert(placeHash(mirror.linkPath), context.position);
    // In the plan whatever became of it: a link there is confirmed, not cleared, by this run.
    context.plan.hold(mirror.linkPath);
    context.report.linkPlace(result.outcome, mirror.linkContent(), mirror.linkPath, result.error,
                             result.blocker);
    return result;
}

void settleLeftPlaces(MirrorContext &context)
{
    context.plan.seal();
    // No application comes later now: each place is decided as for the last one.
    context.position = std::numeric_limits<int>::max();
    const std::vector<MirrorContext::LeftPlace> left = std::move(context.leftToLater);
    context.leftToLater.clear();
    // Two left the same place (their aliases differ): the first takes it, once.
    QSet<QByteArray> settled;
    for (const MirrorContext::LeftPlace &place : left) {
        const QByteArray path = place.targetBase + place.relative;
        if (context.plan.holds(path) || settled.contains(path))
            continue;
        settled.insert(path);
        Mirror mirror(place.sourceBase, place.targetBase, place.pathsClean, context);
        mirror.setEntry(place.relative);
        if (!place.aliasContent.isEmpty()) {
            mirror.aliasContent = &place.aliasContent;
            mirror.aliasTarget = &place.aliasTarget;
            mirror.realBase = place.realBase;
        }
        linkEntry(mirror);
    }
    settleAliasesAtDirectories(context);
    context.plan.seal();
}
