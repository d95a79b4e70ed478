#pragma once

#include "exposure/app_catalogue.h"
#include "exposure/app_record.h"
#include "exposure/tree_mirror.h"
#include "system/run_report.h"

/// Applies the link plan to one listed application, as its listing decided: mirrors each sub-tree
/// whose condition holds. Only the record of the directory its appid names withdraws the
/// autostart links that a permission since taken back left behind. Every place is told to
/// `report`; `context` says how places are acted on and is shared from one application to the
/// next.
void exposeListing(const AppListing &listing, RunReport *report, MirrorContext &context);

/// Applies the link plan to one record, acting on the system directly; a record whose appid is
/// not usable is passed over. It withdraws nothing: it does not know where it was read from.
void exposeApplication(const AppRecord &record, RunReport *report = nullptr);
