#pragma once

#include "exposure/mirror_state.h"

#include <QByteArray>

/// The directory that is to hold the current entry's link, `mirror.linkPath.left(dirLength)`,
/// opened beneath the target (made where missing when acting). A link of this program's in the
/// way, where the plan needs a directory, goes first, by the plan's rule: one that holds exactly
/// the matching source directory (an entry that was a file and is a directory now), or a link of
/// the program's to a directory (another application's files need the place).
DirectoriesBeneath::Opened openLinkDirectory(Mirror &mirror, PathIndex dirLength);
