#pragma once

#include <QByteArray>

/// What stands at a link's place, as one readlink(2) tells it.
enum class LinkPlace {
    Empty,    ///< nothing there (or a directory on the way is missing)
    Link,     ///< a symbolic link, whose content was read
    Occupied, ///< something that is not a link: a file, a directory, a device
};

/// Looks at `path` without following a link there; fills `content` for a link.
LinkPlace inspectLinkPlace(const QByteArray &path, QByteArray &content);

/// Creates the directory `path` and every missing ancestor (mode 0777 less the umask); true when
/// it is a directory afterwards.
bool makeDirectoryWithParents(const QByteArray &path);

/// The hidden name, in the same directory, under which a link for `path` is prepared.
QByteArray stagingPathFor(const QByteArray &path);

/// Makes `path` a symbolic link holding `content`, replacing a non-directory that stands there in
/// one rename, so the old entry stays until the new link takes its place and stays for good when
/// the link cannot be made. Leaves no staging link behind. True when the link is in place.
bool replaceWithSymlinkAtomically(const QByteArray &content, const QByteArray &path);
