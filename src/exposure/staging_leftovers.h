#pragma once

#include "effects/effects.h"
#include "system/run_lock.h"
#include "system/run_report.h"

#include <QList>

/// Clears, through `effects`, what runs killed part way left under staging names at the noted
/// `places`: a link of this program's there goes, anything else returns to its place. Each one
/// cleared is told to `report`.
/// The noted `places` under whose staging name something still stands: a step that failed (an
/// append-only directory, say) left it, and the next run must still see the note.
QList<NotedPlace> placesStillStaged(const QList<NotedPlace> &places);

void clearStagingLeftovers(const QList<NotedPlace> &places, PlaceEffects &effects,
                           RunReport &report);
