#pragma once

#include "effects/effects.h"
#include "exposure/mirror_state.h"
#include "system/host_triplet.h"
#include "system/removable_directories.h"
#include "system/run_report.h"
#include "system/withdrawal.h"

#include <vector>

/// Applies the link plan to every application of the applications root in catalogue order,
/// through `effects`, telling `report` which were passed over and why. Each entries directory's
/// autostart permission is decided once, by its owner's record. Returns the source trees whose
/// links are to go: an untrusted application's, and autostart entries no longer granted.
std::vector<Withdrawal> exposeAll(PlaceEffects &effects, RemovableDirectories &removable,
                                  RunReport &report, const HostTriplet &triplet);

/// True when the link holding `content` at `place` is live and leads into an application that
/// comes later in this run's catalogue and puts it back itself: the catalogue's order decides a
/// shared place, and leaving the link writes nothing.
bool laterApplicationsLink(Mirror &mirror, const LinkPlace &place, const QByteArray &content);
