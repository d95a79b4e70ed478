#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

/// What a look at a link's place found.
enum class PlaceKind {
    Empty,      ///< nothing there (or a directory on the way is missing)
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

/// Looks at `path` with one readlink(2).
PlaceLook lookAtLinkPlace(const QByteArray &path);

/// Where a link holding `content` at `linkPath` leads: made absolute against the link's
/// directory and put in clean form.
QString linkTargetPath(const QByteArray &content, const QByteArray &linkPath);

/// True when what stands at `path`, a name in the directory of the link place `linkPath`, is
/// this program's to replace by a link to `entryPath`: a link into the applications root, a link
/// that leads to the file of `entryPath`, a dangling link, or a regular file with the same bytes
/// as that file. Anything else belongs to someone else.
bool mayReplace(const QByteArray &path, const QByteArray &linkPath, const QByteArray &entryPath);

/// The errno a link made at `path` would most likely fail with for want of permission or of a
/// writable file system, judged from the nearest existing directory; 0 when it could be made.
int predictedWriteError(const QByteArray &path);

/// The hidden name, in the same directory, under which a link for `path` is prepared.
QByteArray stagingPathFor(const QByteArray &path);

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

/// Makes `path` a symbolic link holding `content` where what stands there may be replaced (see
/// mayReplace). The new link is swapped in with one exchange, so the place is never empty, and
/// the old entry is looked at again once it is out of the way: one that is not ours after all is
/// put back. Nothing else is ever lost, and no staging link is left behind.
Replacement replaceLinkPlace(const QByteArray &content, const QByteArray &path);

/// Tells whether what stands under a name is this program's to remove.
using PlacePredicate = std::function<bool(const QByteArray &path)>;

/// Removes what stands at `path` if `ours` holds for it once it has been moved aside under a name
/// of this process's own, so that nothing put there meanwhile is lost; otherwise puts it back.
/// True when it was removed.
bool removeLinkIfStill(const QByteArray &path, const PlacePredicate &ours);
