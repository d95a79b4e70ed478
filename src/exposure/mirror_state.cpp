#include "exposure/mirror_state.h"

#include "system/directories.h"

namespace
{

/// The directory a link base names: the base less its "/", "/" for the root.
QByteArray rootOf(const QByteArray &linkBase)
{
    return linkBase.size() > 1 ? linkBase.left(linkBase.size() - 1) : QByteArray("/");
}

} // namespace

Mirror::Mirror(QByteArray source, QByteArray target, bool pathsClean, MirrorContext &shared)
    : entryPath(std::move(source)), linkPath(std::move(target)), entryBase(entryPath.size()),
      linkBase(linkPath.size()), entryPathsClean(pathsClean), slash(linkBase - 1),
      targets(shared.targets.beneath(rootOf(linkPath))), context(shared)
{
    // Room for most entries' paths, so that setting them never allocates.
    entryPath.reserve(entryBase + 256);
    linkPath.reserve(linkBase + 256);
}

void Mirror::setEntry(const QByteArray &relative)
{
    entryPath.truncate(entryBase);
    linkPath.truncate(linkBase);
    entryPath.append(relative);
    linkPath.append(relative);
    // The relative path is the short end to search.
    slash = linkBase + relative.lastIndexOf('/');
    if (slash < linkBase)
        slash = linkBase - 1;
}

LinkPlace Mirror::place(int dirFd) const
{
    return {dirFd, linkPath.constData() + slash + 1, linkPath, targets.root().size(), &entryPath};
}

bool linkLeadsTo(const QByteArray &content, const QByteArray &linkPath, const QByteArray &entryPath,
                 bool entryPathClean)
{
    if (content == entryPath) // the common case, decided without building any text
        return entryPathClean;
    return linkTargetPath(content, linkPath) == entryPath;
}

bool Mirror::holdsTheEntry(const QByteArray &content) const
{
    return linkLeadsTo(content, linkPath, entryPath, entryPathsClean);
}
