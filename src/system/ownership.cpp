// Whose a link is. The program's own are those it placed: from now on each carries its mark;
// older ones have the one shape the program gives its links, the entry's path at the place the
// link plan maps it to. A link into the applications root of any other shape, or one that a
// package ships, belongs to someone else, and removing or replacing it would lose it for good,
// unless others can change what it shows. Links are judged by their content, as bytes.

#include "system/ownership.h"

#include "system/directories.h"
#include "system/directory_mark.h"
#include "system/layout.h"
#include "system/trust.h"

#include <cstring>

namespace
{

/// True when `path` begins with `prefix` and a "/" after it.
bool beginsWithDirectory(const char *path, std::size_t size, const char *prefix, std::size_t length)
{
    return size > length && path[length] == '/' && std::memcmp(path, prefix, length) == 0;
}

/// True when `linkDir` (the link's path less "/R") is where `rule` links: its target, or any
/// multiarch input-method directory for the rule without a fixed one.
bool isTargetOf(const LinkRule &rule, const char *linkDir, std::size_t size)
{
    if (rule.targetDir)
        return size == std::strlen(rule.targetDir) &&
               std::memcmp(linkDir, rule.targetDir, size) == 0;
    static const char kLib[] = "/usr/lib";
    static const char kFcitx[] = "/fcitx";
    const std::size_t lib = sizeof kLib - 1;
    const std::size_t fcitx = sizeof kFcitx - 1;
    if (size < lib + fcitx || std::memcmp(linkDir, kLib, lib) != 0 ||
        std::memcmp(linkDir + size - fcitx, kFcitx, fcitx) != 0)
        return false;
    if (size == lib + fcitx) // the directory of no triplet
        return true;
    const char *triplet = linkDir + lib + 1;
    const std::size_t length = size - lib - fcitx - 1;
    return linkDir[lib] == '/' && length > 0 && !std::memchr(triplet, '/', length) &&
           isPlainPathComponent(QString::fromUtf8(triplet, int(length)));
}

} // namespace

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

bool hasOwnShape(const QByteArray &content, const QByteArray &linkPath)
{
    static const QByteArray root = withTrailingSlash(kApplicationsRoot);
    static const char kEntries[] = "/entries/";
    if (!content.startsWith(root))
        return false;
    const PathIndex idEnd = content.indexOf('/', root.size());
    if (idEnd < 0 ||
        !isPlainPathComponent(QString::fromUtf8(content.mid(root.size(), idEnd - root.size()))) ||
        std::strncmp(content.constData() + idEnd, kEntries, sizeof kEntries - 1) != 0)
        return false;
    const char *sub = content.constData() + idEnd + sizeof kEntries - 1;
    const std::size_t rest = size_t(content.constData() + content.size() - sub);
    for (const LinkRule &rule : kLinkPlan) {
        const std::size_t length = std::strlen(rule.sourceSubPath);
        if (!beginsWithDirectory(sub, rest, rule.sourceSubPath, length))
            continue;
        // R, the entry's path below the source, and the same R ending the link's path.
        const char *relative = sub + length + 1;
        const std::size_t size = rest - length - 1;
        if (size == 0 || size_t(linkPath.size()) <= size + 1)
            return false;
        const char *tail = linkPath.constData() + linkPath.size() - size;
        if (tail[-1] != '/' || std::memcmp(tail, relative, size) != 0)
            return false;
        return isTargetOf(rule, linkPath.constData(), size_t(tail - 1 - linkPath.constData()));
    }
    return false;
}

LinkOwner ownerOfLink(const QByteArray &content, const QByteArray &linkPath, bool marked,
                      bool dangling, OwnershipAt at, PackagedPaths &packages)
{
    if (marked)
        return LinkOwner::Program;
    bool formOfItsOwn = false;
    switch (at) {
    case OwnershipAt::Elsewhere:
        formOfItsOwn = hasOwnShape(content, linkPath);
        break;
    case OwnershipAt::WhereTheLinkGoes:
        formOfItsOwn = dangling || hasOwnShape(content, linkPath);
        break;
    case OwnershipAt::StagingName:
        formOfItsOwn = dangling || leadsIntoApplications(content, linkPath);
        break;
    }
    if (!formOfItsOwn)
        return LinkOwner::Other;
    return packages.contains(linkPath) ? LinkOwner::Package : LinkOwner::Program;
}

bool packagedLinkStays(const QByteArray &leadsTo)
{
    // What others can change, the package cannot vouch for.
    return isTrustedWay(leadsTo);
}

PlacePredicate ownLinkRule(const QByteArray &linkPath, OwnershipAt at)
{
    return [&linkPath, at](int dirFd, const char *name) {
        const PlaceLook look = lookAtLinkPlace(dirFd, name);
        return look.kind == PlaceKind::Link &&
               (isMarkedLink(dirFd, name) || hasOwnShape(look.content, linkPath) ||
                (at == OwnershipAt::WhereTheLinkGoes && isDanglingLink(dirFd, name)));
    };
}
