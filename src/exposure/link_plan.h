#pragma once

#include "exposure/app_record.h"
#include "system/run_report.h"

/// Applies the link plan to one application: mirrors each sub-tree whose condition holds. With a
/// `report`, every place is told there; a dry run's report changes nothing.
void exposeApplication(const AppRecord &record, RunReport *report = nullptr);
