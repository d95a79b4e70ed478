// An alias where a directory must stand: another application's files there, or a package's
// directory. A link cannot share its place, and a directory is never replaced by one while
// anything in it stays, so the files of the directory the alias names are linked there one by
// one, as for a real directory. Decided once every application is exposed, since only then does
// the plan say what stays there; the trade-off is a look over that directory in every run that
// meets one, which is rare.

#include "exposure/alias_unfolding.h"

#include "exposure/place_decision.h"
#include "exposure/stale_links.h"
#include "exposure/tree_mirror.h"
#include "system/directories.h"
#include "system/ownership.h"
#include "system/place_look.h"
#include "upkeep/own_remains.h"

#include <QSet>
#include <climits>
#include <cstdlib>

namespace
{

void settleAlias(const MirrorContext::LeftPlace &alias, MirrorContext &context)
{
    Mirror mirror(alias.sourceBase, alias.targetBase, alias.pathsClean, context);
    mirror.setEntry(alias.relative);
    mirror.aliasContent = &alias.aliasContent;
    mirror.aliasTarget = &alias.aliasTarget;
    mirror.realBase = alias.realBase;
    mirror.aliasPlaceJudged = true;
    const DirectoriesBeneath::Opened dir = openLinkDirectory(mirror, mirror.slash);
    // A preview's directory that the run makes first has no descriptor, and no error.
    if (dir.fd >= 0 || (dir.error == 0 && dir.blocker.isEmpty())) {
        const LinkPlace place = mirror.place(dir.fd);
        if (context.effects.look(place).kind == PlaceKind::NotALink) {
            if (!clearDirectoryForAlias(place, context.plan, DirectoryForAlias::Judge,
                                        context.removable, context.effects, context.report)) {
                unfoldAlias(alias, context);
                return;
            }
            clearDirectoryForAlias(place, context.plan, DirectoryForAlias::Clear, context.removable,
                                   context.effects, context.report);
        }
    }
    // Placed, held and told as any alias; a directory that stayed after all is kept, and told.
    linkEntry(mirror);
}

} // namespace

void aliasGaveWay(const Mirror &mirror, const QByteArray &place, int position)
{
    MirrorContext &context = mirror.context;
    const QByteArray own = entriesDirectoryOf(mirror.entryPath, mirror.entryPath);
    if (own.isEmpty() || position < 0 || size_t(position) >= context.entriesAt.size() ||
        context.entriesAt[size_t(position)].isEmpty())
        return;
    // Its source is the same sub-tree of that application's entries; found as its walk found it.
    const QByteArray source = context.entriesAt[size_t(position)] +
                              mirror.entryPath.mid(own.size(), mirror.entryBase - own.size());
    const SourceRoot root = context.sourceTrust.open(source.left(source.size() - 1));
    if (!root.fd.valid() || !root.untrusted.path.isEmpty())
        return;
    const QByteArray realBase = withTrailingSlash(root.realPath);
    const QByteArray relative = place.mid(mirror.linkBase);
    const PlaceLook look = lookAtLinkPlace(root.fd.get(), relative.constData());
    char *real = ::realpath((realBase + relative).constData(), nullptr);
    const QByteArray target = real ? QByteArray(real) : QByteArray();
    std::free(real);
    if (look.kind != PlaceKind::Link || !liesBelow(target, root.realPath))
        return;
    context.aliasesAtDirectories.push_back({source, mirror.linkPath.left(mirror.linkBase), relative,
                                            isCleanSourceBase(source), look.content,
                                            target.mid(realBase.size()), realBase});
}

void settleAliasesAtDirectories(MirrorContext &context)
{
    QSet<QByteArray> settled;
    // An unfolding may meet more (an alias in what it unfolds): until none is left.
    while (!context.aliasesAtDirectories.empty()) {
        const std::vector<MirrorContext::LeftPlace> aliases =
            std::move(context.aliasesAtDirectories);
        context.aliasesAtDirectories.clear();
        for (const MirrorContext::LeftPlace &alias : aliases) {
            const QByteArray path = alias.targetBase + alias.relative;
            if (settled.contains(path))
                continue;
            settled.insert(path);
            settleAlias(alias, context);
        }
    }
}
