#pragma once

// The mirroring's entry points as tests use them: a real run's effects and a context of their
// own, for one call.

#include "exposure/app_record.h"
#include "exposure/place_decision.h"
#include "system/run_report.h"
#include "upkeep/dangling_sweep.h"

#include <QByteArray>
#include <QString>

/// Mirrors `sourceDir` into `targetDir` as a real run would, telling `report` (or a report of
/// its own, in a real run's style).
void mirrorTree(const QString &sourceDir, const QString &targetDir, RunReport *report = nullptr);

/// Places the link for one entry: `entryPath` (P) at `linkPath` (T), both UTF-8, beneath T's own
/// directory. `entryPathClean` says P is in clean form, so a link holding exactly P is right.
LinkResult mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean,
                       RunReport *report = nullptr);

/// Applies the link plan to one record as a real run would; a record whose appid is not usable is
/// passed over. Alone, the record decides its autostart permission; it withdraws nothing.
void exposeApplication(const AppRecord &record, RunReport *report = nullptr);

/// The sweep of a real run, with its question to the compiler first.
void sweepAllDanglingLinks();
