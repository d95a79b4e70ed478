#pragma once

#include "system/directories.h"

#include <QByteArray>
#include <functional>

/// What a look at a link's place found.
enum class PlaceKind {
    Empty,      ///< nothing there
    Link,       ///< a symbolic link, whose content was read
    NotALink,   ///< a file, a directory, a FIFO, a socket or a device
    Unreadable, ///< the place could not be looked at; `error` says why
};

/// The result of looking at a place without following a link there.
struct PlaceLook {
    PlaceKind kind = PlaceKind::Empty;
    QByteArray content; ///< the link's content, for PlaceKind::Link
    int error = 0;      ///< the errno, for PlaceKind::Unreadable
};

/// A link's place: a name in an open directory beneath one of the fixed target directories.
struct LinkPlace {
    int dirFd;              ///< the directory that holds it, opened without following links
    const char *name;       ///< its name there
    const QByteArray &path; ///< its absolute path, for lines and for relative link contents
    PathIndex rootLength;   ///< how much of `path` is the fixed directory it lies beneath
};

/// Looks at `name` in `dirFd` with one readlinkat(2).
PlaceLook lookAtLinkPlace(int dirFd, const char *name);

/// True when a link holding `content` at `linkPath` leads into the applications root, judged by
/// its content alone: a link this program made, for this or another application.
bool leadsIntoApplications(const QByteArray &content, const QByteArray &linkPath);

/// Tells whether what stands under `name` in `dirFd` is this program's to replace or remove.
using PlacePredicate = std::function<bool(int dirFd, const char *name)>;

/// The ownership rule: true when what stands at `name` in `dirFd` (a place of `linkPath`) is a
/// symbolic link into the applications root or a dangling one. Anything else (a file, whatever
/// its bytes, a link to anywhere else, a directory) belongs to a package or an administrator.
bool mayReplace(int dirFd, const char *name, const QByteArray &linkPath);

/// The hidden name, in the same directory, under which a link for the place `name` is prepared.
QByteArray stagingNameFor(const char *name);

/// How a replacement ended.
enum class ReplaceResult {
    Replaced, ///< the link is in place
    Kept,     ///< what stood there is not this program's to replace, and stays
    Failed,   ///< the link could not be put in place; `error` says why
};

/// The outcome of replaceLinkPlace.
struct Replacement {
    ReplaceResult result;
    int error = 0;
};

/// Makes `place` a symbolic link holding `content` where what stands there may be replaced (see
/// mayReplace). The new link is swapped in with one exchange, so the place is never empty, and
/// the old entry is looked at again once it is out of the way: one that is not ours after all is
/// put back. The place is noted in the run lock first, so a kill leaves nothing the next run
/// does not clear.
Replacement replaceLinkPlace(const QByteArray &content, const LinkPlace &place);

/// Removes what stands at `place` if `ours` holds for it once it has been moved aside under its
/// staging name, so that nothing put there meanwhile is lost; otherwise puts it back. 0 when it
/// was removed; ENOENT when nothing was there; EEXIST when it was not ours; another errno when a
/// step failed.
int removeLinkIfStill(const LinkPlace &place, const PlacePredicate &ours);

/// Deals with what an interrupted run may have left under the staging name of `place`: removes
/// it if `ours` holds for it, else returns it to the place. 0 when nothing is left there;
/// ENOENT when there was nothing to deal with; another errno when a step failed.
int settleStagingName(const LinkPlace &place, const PlacePredicate &ours);
