#pragma once

#include "exposure/mirror_state.h"

#include <QString>

/// Makes every file of the tree `sourceDir` (regular files and links to regular files, hidden
/// names and links to directories left out) appear at the same relative place under `targetDir`
/// as a symbolic link holding its absolute source path, each place as linkEntry decides. Below
/// `targetDir` no link is followed. `sourceDir` must be absolute and clean for links to be
/// recognised next time. Only what no user other than root can change is linked (the file, and the
/// directories and links on the way from the applications root); for what others can change, one
/// line. Every place linked or confirmed goes into the run's plan; the program's links that the
/// plan does not hold go once the exposure is over, with the reason it records (an untrusted
/// tree), and a fault that may pass (a directory that cannot be opened) keeps those below it.
/// `context` says how places are read and acted on, where they are told, and keeps the
/// directories open for later calls.
void mirrorTree(const QString &sourceDir, const QString &targetDir, MirrorContext &context);

/// Links, at the place of the directory alias `alias` (where a directory stands), every file of
/// the directory it names, as mirrorTree links each at its own place, and places the aliases in it
/// that this run placed where they lie, when from there they lead to the same directory; a place
/// this run placed otherwise keeps what it holds. Counted first: past 100,000 paths nothing is
/// placed, and that is told. What the walk of its source told is not told again.
void unfoldAlias(const MirrorContext::LeftPlace &alias, MirrorContext &context);
