#pragma once

#include "system/run_lock.h"
#include "system/run_report.h"

#include <QList>

/// Clears what runs killed part way left under staging names at the noted `places`: a link of
/// this program's there goes, anything else returns to its place. Each one cleared is told to
/// `report`; a dry run's report only hears of them.
void clearStagingLeftovers(const QList<NotedPlace> &places, RunReport &report);
