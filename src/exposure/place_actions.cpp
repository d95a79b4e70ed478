/*
 * Turns the steps decided for a link's place into system calls made relative to the place's open
 * directory, or hands them to the shared look and swap functions. The order of steps is left to
 * the caller.
 */
#include "exposure/place_actions.h"

#include "exposure/link_swap.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

DirectoriesBeneath::Opened PlaceActions::openDirectory(DirectoriesBeneath &tree,
                                                       const QByteArray &path, PathIndex length)
{
    return tree.open(path, length, true);
}

PlaceLook PlaceActions::look(const LinkPlace &place)
{
    return lookAtLinkPlace(place.dirFd, place.name);
}

bool PlaceActions::dangling(const LinkPlace &place)
{
    return isDanglingLink(place.dirFd, place.name);
}

int PlaceActions::makeLink(const LinkPlace &place, const QByteArray &content)
{
    // An occupied name gives EEXIST and stays untouched, which placeLink answers with a look.
    return ::symlinkat(content.constData(), place.dirFd, place.name) == 0 ? 0 : errno;
}

Replacement PlaceActions::replaceLink(const LinkPlace &place, const QByteArray &content,
                                      const PlacePredicate &ours)
{
    return replaceLinkPlace(content, place, ours);
}

int PlaceActions::removeLink(const LinkPlace &place, const PlacePredicate &ours)
{
    return removeLinkIfStill(place, ours);
}

int PlaceActions::settleStagingName(const LinkPlace &place, const PlacePredicate &ours)
{
    // The leading "::" picks the free function; without it the call would find this method and
    // recurse without end.
    return ::settleStagingName(place, ours);
}

int PlaceActions::removeEmptyDirectory(const LinkPlace &place)
{
    // rmdir: a directory that is not empty stays, with all that is in it.
    return ::unlinkat(place.dirFd, place.name, AT_REMOVEDIR) == 0 ? 0 : errno;
}
