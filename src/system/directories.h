#pragma once

#include <QByteArray>

/// Creates the directory `path` and every missing ancestor (mode 0777 less the umask), from the
/// bytes of the path, so names that are not UTF-8 work too; 0 when it is a directory afterwards,
/// else the errno of the call that failed.
int makeDirectoryWithParents(const QByteArray &path);
