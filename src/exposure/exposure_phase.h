#pragma once

#include "effects/effects.h"
#include "exposure/mirror_state.h"
#include "system/host_triplet.h"
#include "system/removable_directories.h"
#include "system/run_plan.h"
#include "system/run_report.h"

/// Applies the link plan to every application of the applications root in catalogue order,
/// through `effects`, telling `report` which were passed over and why. Each entries directory's
/// autostart permission is decided once, by its owner's record. `plan` gets every place placed or
/// confirmed, what became of each application, and where a fault that may pass keeps links.
void exposeAll(PlaceEffects &effects, RemovableDirectories &removable, RunReport &report,
               RunPlan &plan);

/// True when the link holding `content` at `place` is live and leads into an application that
/// comes later in this run's catalogue and puts it back itself: the catalogue's order decides a
/// shared place, and leaving the link writes nothing. An alias of the program's with other content
/// names no application: while the exposure goes on, the place is left to whichever application
/// holds it once it is over, so that two applications' aliases never take turns in one run.
bool laterApplicationsLink(Mirror &mirror, const LinkPlace &place, const QByteArray &content);
