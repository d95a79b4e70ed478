#pragma once

#include <QByteArray>

/// The directory that holds `path`: everything before its last "/", or "/" itself.
QByteArray directoryOf(const QByteArray &path);

/// `path` with exactly one "/" at its end, ready to have a relative path appended.
QByteArray withTrailingSlash(QByteArray path);

/// Creates the directory `path` and every missing ancestor (mode 0777 less the umask), from the
/// bytes of the path, so names that are not UTF-8 work too; 0 when it is a directory afterwards,
/// else the errno of the call that failed.
int makeDirectoryWithParents(const QByteArray &path);
