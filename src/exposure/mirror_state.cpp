#include "exposure/mirror_state.h"

#include "system/directories.h"
#include "system/link_content.h"

#include <cstring>

namespace
{

/// The directory a link base names: the base less its "/", "/" for the root.
QByteArray rootOf(const QByteArray &linkBase)
{
    return linkBase.size() > 1 ? linkBase.left(linkBase.size() - 1) : QByteArray("/");
}

/// Makes `path` its first `keep` bytes and then `tail`, with one resize.
void replaceTail(QByteArray &path, PathIndex keep, const QByteArray &tail)
{
    path.resize(keep + tail.size());
    std::memcpy(path.data() + keep, tail.constData(), size_t(tail.size()));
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

namespace
{

/// `path` with the leading directory `from` (or `path` itself, when it is `from`) swapped for
/// `to`; `path` as it is when it does not start with `from`.
QByteArray swappedPrefix(const QByteArray &path, const QByteArray &from, const QByteArray &to)
{
    if (from.isEmpty() || !(path == from || liesBelow(path, from)))
        return path;
    return to + path.mid(from.size());
}

} // namespace

void Mirror::setEntry(const QByteArray &relative)
{
    replaceTail(entryPath, entryBase, relative);
    if (!unfoldedFrom.isEmpty()) { // an unfolding's entries: their places are built
        const QByteArray place = placeOf(relative);
        replaceTail(linkPath, linkBase, place);
        slash = linkPath.lastIndexOf('/');
        return;
    }
    replaceTail(linkPath, linkBase, relative);
    // The relative path is the short end to search.
    const auto *last =
        static_cast<const char *>(::memrchr(relative.constData(), '/', size_t(relative.size())));
    slash = last ? linkBase + PathIndex(last - relative.constData()) : linkBase - 1;
}

QByteArray Mirror::placeOf(const QByteArray &relative) const
{
    return swappedPrefix(relative, unfoldedFrom, unfoldedAt);
}

QByteArray Mirror::entryOf(const QByteArray &place) const
{
    return swappedPrefix(place, unfoldedAt, unfoldedFrom);
}

LinkPlace Mirror::place(int dirFd) const
{
    return {dirFd, linkPath.constData() + slash + 1, linkPath, targets.root().size(),
            &linkContent()};
}

bool linkLeadsTo(const QByteArray &content, const QByteArray &linkPath, const QByteArray &entryPath,
                 bool entryPathClean)
{
    if (content == entryPath) // the common case, decided without building any text
        return entryPathClean;
    return linkTargetPath(content, linkPath) == entryPath &&
           linkContentFormOf(content.constData(), size_t(content.size())).readsAsClean;
}

bool isCleanSourceBase(const QByteArray &sourceBase)
{
    return cleanPath(sourceBase.left(sourceBase.size() - 1)) + '/' == sourceBase;
}

bool Mirror::holdsTheEntry(const QByteArray &content) const
{
    if (aliasContent)
        return content == *aliasContent;
    return linkLeadsTo(content, linkPath, entryPath, entryPathsClean);
}
