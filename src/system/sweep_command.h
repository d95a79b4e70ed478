#pragma once

#include "system/shell_command.h"

#include <QString>

/// Has "find" list every dangling symbolic link whose content begins with the applications root
/// and a "/" at any depth under `directory`: "LC_ALL=C find DIR -type l -lname '/opt/apps/*'
/// -xtype l -printf '%p\0%l\0'", with a "/" after DIR when DIR is a link to a directory, which
/// find then lists inside, as the mirroring links inside it. Hands each link, as a clean path,
/// and the content find read from it to `listed` as they come, for the program to remove those
/// that are its own; tells how find ended. A pair cut short by find's end is dropped. Other
/// dangling links are not even listed: a package may ship one that another package completes.
CommandEnd listDanglingLinks(
    const QString &directory,
    const std::function<void(const QByteArray &path, const QByteArray &content)> &listed);

/// The path that the sweep hands to find for `directory`: with a "/" after it when it is a link
/// to a directory, else as it is.
QString sweptPathOf(const QString &directory);
