#pragma once

#include "effects/effects.h"
#include "system/removable_directories.h"
#include "system/run_report.h"
#include "system/withdrawal.h"

#include <QByteArray>
#include <QList>
#include <vector>

/// Clears what this program leaves behind in its target directories once an application is
/// gone, through `effects`: at and below each of `targetDirs` (absolute, clean), every directory it
/// made for its links that is empty now and that `removable` lets go, deepest first, and then
/// those it made above a target directory that this leaves empty; and, outside `sweptDirs`, which
/// the sweep keeps clean, every dangling link of its own (one whose content lies under the
/// applications root); first, every link that `withdrawals` name; and a link of its own under a
/// name of the staging form, anything else there told and kept. Nothing is followed below a target
/// directory, and files are never looked at one by one.
void clearOwnRemains(const QList<QByteArray> &targetDirs, const QList<QByteArray> &sweptDirs,
                     const std::vector<Withdrawal> &withdrawals, RemovableDirectories &removable,
                     PlaceEffects &effects, RunReport &report);

/// Clears the directory of this program's at `place`, which an entry that is a file now needs,
/// as the clearing would, through `effects`: its dead links of this program's and what killed runs
/// left go, then its empty directories that `removable` lets go, deepest first, and at last itself.
/// True when it is gone; anything else in it keeps it.
bool clearOwnDirectoryAt(const LinkPlace &place, RemovableDirectories &removable,
                         PlaceEffects &effects, RunReport &report);
