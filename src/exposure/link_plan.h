#pragma once

#include "exposure/app_record.h"
#include "exposure/tree_mirror.h"
#include "system/run_report.h"

/// Applies the link plan to one application: mirrors each sub-tree whose condition holds. With a
/// `report`, every place is told there; a dry run's report changes nothing. `listedName` is the
/// directory the record was read from: only the record of the directory its appid names may
/// withdraw the autostart links that a permission since taken back left behind.
/// `targets`, when given, keeps the target directories open from one application to the next.
void exposeApplication(const AppRecord &record, RunReport *report = nullptr,
                       const QString &listedName = QString(), TargetDirectories *targets = nullptr);
