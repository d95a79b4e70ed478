#pragma once

#include <QByteArray>

/// A byte position or length in a path, counted as the Qt version in use counts them.
using PathIndex = decltype(QByteArray().size());

/// The directory that holds `path`: everything before its last "/", or "/" itself.
QByteArray directoryOf(const QByteArray &path);

/// `path` with exactly one "/" at its end, ready to have a relative path appended.
QByteArray withTrailingSlash(QByteArray path);

/// `path` in clean form, byte for byte: runs of "/" collapsed, "." dropped, each ".." taking the
/// component before it, no trailing "/" (the rule of QDir::cleanPath, without decoding the name,
/// so two names that are not UTF-8 never become equal).
QByteArray cleanPath(const QByteArray &path);

/// Where a link holding `content` at `linkPath` leads: made absolute against the link's directory
/// and put in clean form, as bytes; nothing is followed.
QByteArray linkTargetPath(const QByteArray &content, const QByteArray &linkPath);

/// `path` with every link resolved, or as it is when that cannot be done (it does not exist).
QByteArray realPathOr(const QByteArray &path);

/// Where the open descriptor `fd`, reached as `path`, really is, as /proc tells it; without /proc,
/// realPathOr(`path`).
QByteArray realPathOf(int fd, const QByteArray &path);

/// True when `path` is `directory` itself or lies below it (both clean).
bool liesBelow(const QByteArray &path, const QByteArray &directory);

/// The mode system directories are made with, less the umask: never writable by group or others,
/// whatever umask the run was started with, so no user can change what is linked in them.
inline constexpr unsigned kSystemDirectoryMode = 0755;
