#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

/// What stands at one path, as lstat and readlink see it, without following it.
struct PathState {
    char type = 0; ///< 'd', 'f', 'l', 'o' for anything else, 0 for nothing at all
    QByteArray linkContent;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    /// The same entry with the same content: type, link content, and for all but directories
    /// (whose inode numbers an overlay may change on copying them up) the inode, size and time
    /// of modification. The time of change is left out.
    bool sameContent(const PathState &other) const;
    /// Also the same inode and time of change, directories included: nothing was written to it.
    bool untouched(const PathState &other) const;
    /// One line for messages.
    QByteArray describe() const;
};

using PathStates = QMap<QByteArray, PathState>;

/// What stands at `path`.
PathState pathState(const QByteArray &path);

/// Where `path` really is, as the run and find reach it: below a target or swept directory, that
/// directory resolved and the rest kept as it is; elsewhere, and for such a directory itself, the
/// longest leading directory that exists resolved and the last component kept, so that a link and
/// the place it is reached through compare as one.
QByteArray physicalPath(const QByteArray &path);

/// Every path under the fifteen target directories and the fourteen swept ones, keyed by its
/// physical path: each directory followed if it is a link, as the run opens it, and the link
/// itself recorded too, as well as every directory above them.
PathStates targetDirectoryStates();

/// The same for every path written to the sandboxed /usr, /etc and /var so far (a removal
/// leaves a mark there too), described as the system shows it now.
PathStates writtenPathStates();

/// The paths of `before` or `after` whose content differs between the two, sorted; a path
/// missing from either counts as nothing there.
QList<QByteArray> changedPaths(const PathStates &before, const PathStates &after);
