#pragma once

#include "system/shell_command.h"

#include <QString>

/// Has "find" delete every dangling symbolic link of this program's (its content begins with the
/// applications root and a "/") at any depth under `directory`: "LC_ALL=C find DIR -type l -lname
/// '/opt/apps/*' -xtype l -delete -print0", with a "/" after DIR when DIR is a link to a
/// directory, which find then sweeps inside, as the mirroring links inside it. Hands each link it
/// deleted, as a clean path, to `deleted`; tells how find ended. Everybody else's dangling links
/// stay: a package may ship one that another package completes.
CommandEnd sweepDanglingLinks(const QString &directory,
                              const std::function<void(const QByteArray &)> &deleted);

/// True when the sweep takes a dangling link holding `content`: find's "-lname" test, byte for
/// byte.
bool sweepTakes(const QByteArray &content);

/// The path that the sweep hands to find for `directory`: with a "/" after it when it is a link
/// to a directory, else as it is.
QString sweptPathOf(const QString &directory);
