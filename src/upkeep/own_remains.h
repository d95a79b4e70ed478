#pragma once

#include "effects/effects.h"
#include "system/removable_directories.h"
#include "system/run_plan.h"
#include "system/run_report.h"

#include <QByteArray>
#include <QList>

/// Clears what this program leaves behind in its target directories, through `effects`: below
/// each of `targetDirs` (absolute, clean), every link of its own that `plan` does not hold goes,
/// with the reason the plan gives, unless a fault that may pass keeps it (and its way is still
/// trusted); every directory it made for its links that is empty then and that `removable` lets
/// go, deepest first, and then a target directory it made, and those it made above one, that this
/// leaves empty (above one that is not there, those that are empty); and a link of its own under a
/// name of the staging form, anything else there told and kept. A package's link stays, told,
/// unless its entry is not trusted. Nothing is followed below a target directory, no mount point is
/// crossed and no target that really lies in the applications root is walked.
void clearOwnRemains(const QList<QByteArray> &targetDirs, const RunPlan &plan,
                     RemovableDirectories &removable, PlaceEffects &effects, RunReport &report);

/// Clears the directory of this program's at `place`, which the link to `entry` needs now (a file,
/// or a link to a directory), through `effects`: its dead links of this program's, those of its
/// own that lead into `entry` (which that link shows from now on) and what killed runs left go,
/// then its empty directories that `removable` lets go, deepest first, and at last itself. True
/// when it is gone; anything else in it keeps it.
bool clearOwnDirectoryAt(const LinkPlace &place, const QByteArray &entry,
                         RemovableDirectories &removable, PlaceEffects &effects, RunReport &report);

/// What clearDirectoryForAlias does.
enum class DirectoryForAlias {
    Judge, ///< only says whether the directory would go
    Clear, ///< clears it, and removes it once empty
};

/// Whether the directory at `place`, where a directory alias is to stand once every application
/// is exposed, holds nothing that stays by `plan`'s rule (a link it holds, a link or file not the
/// program's, a directory `removable` keeps): what goes by that rule goes with it. With Clear,
/// that is done, through `effects`, told to `report`. True when it is, or would be, gone.
bool clearDirectoryForAlias(const LinkPlace &place, const RunPlan &plan, DirectoryForAlias what,
                            RemovableDirectories &removable, PlaceEffects &effects,
                            RunReport &report);
