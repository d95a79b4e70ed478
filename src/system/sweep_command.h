#pragma once

#include "system/shell_command.h"

#include <QString>

/// Has "find" delete every dangling symbolic link at any depth under `directory`: "find DIR
/// -xtype l -delete", with a "/" after DIR when DIR is a link to a directory, which find then
/// sweeps inside, as the mirroring links inside it. Tells how find ended.
CommandEnd sweepDanglingLinks(const QString &directory);

/// The path that the sweep hands to find for `directory`: with a "/" after it when it is a link
/// to a directory, else as it is.
QString sweptPathOf(const QString &directory);
