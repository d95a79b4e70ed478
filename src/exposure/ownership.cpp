// Whose a link's place is, and what becomes of it.
//
// Only what is certainly this program's is ever replaced or removed: a link whose content lies
// in the applications root, or a link that leads nowhere. Anything else, even a byte-equal copy
// or a link to the same file, may belong to a package or an administrator, and replacing it would
// later let the sweep delete it. Links are judged by their content, as bytes. The decision is a
// pure function of what one look found, so the run and its preview cannot decide differently.

#include "exposure/ownership.h"

#include "system/directories.h"
#include "system/layout.h"

bool leadsIntoApplications(const QByteArray &content, const QByteArray &linkPath)
{
    return linkTargetPath(content, linkPath).startsWith(withTrailingSlash(kApplicationsRoot));
}

QByteArray entriesDirectoryOf(const QByteArray &content, const QByteArray &linkPath)
{
    const QByteArray target = linkTargetPath(content, linkPath);
    const QByteArray root = withTrailingSlash(kApplicationsRoot);
    if (!target.startsWith(root))
        return {};
    const PathIndex slash = target.indexOf('/', root.size());
    static const QByteArray kEntries("/entries/");
    if (slash < 0 || target.mid(slash, kEntries.size()) != kEntries)
        return {};
    return target.left(slash + kEntries.size());
}

bool isOwnLink(const PlaceLook &look, const QByteArray &linkPath, bool dangling)
{
    return look.kind == PlaceKind::Link &&
           (dangling || leadsIntoApplications(look.content, linkPath));
}

PlacePredicate ownLinkRule(const QByteArray &linkPath)
{
    return [&linkPath](int dirFd, const char *name) {
        return isOwnLink(lookAtLinkPlace(dirFd, name), linkPath, isDanglingLink(dirFd, name));
    };
}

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
