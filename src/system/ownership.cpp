// Whose a link is: the program's own exactly when its content lies in the applications root, or
// when it leads nowhere. Anything else, even a byte-equal copy or a link to the same file, may
// belong to a package or an administrator, and replacing it would later let the sweep delete it.
// Links are judged by their content, as bytes.

#include "system/ownership.h"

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
