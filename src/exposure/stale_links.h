#pragma once

#include "exposure/mirror_state.h"

#include <QByteArray>

/// Removes the link of this program's at `linkPath` (in `dirFd`) if it holds exactly
/// `entryPath`, an entry that may map there no more; told either way. True when it is gone.
bool removeStaleOwnLink(Mirror &mirror, int dirFd, const QByteArray &linkPath,
                        const QByteArray &entryPath, LinkRemoved because);

/// Removes this program's link for the current entry, which is not to be linked: its place is
/// only looked at, no directory is made for it.
void withdrawEntry(Mirror &mirror, LinkRemoved because);

/// The directory that is to hold the current entry's link, `mirror.linkPath.left(dirLength)`,
/// opened beneath the target (made where missing when acting). A link of this program's in the
/// way that holds exactly the matching source directory (an entry that was a file and is a
/// directory now) is removed first.
DirectoriesBeneath::Opened openLinkDirectory(Mirror &mirror, PathIndex dirLength);
