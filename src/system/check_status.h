#pragma once

// What --check tells a monitor, in the monitoring plugins' convention: an exit status, and a first
// line that states it with the counts behind it, so that a plugin runner, a timer's unit or a
// person reads the same answer.

#include "system/run_events.h"

#include <QString>

/// The exit statuses of --check.
enum class CheckStatus {
    Ok = 0,       ///< a run would change nothing, and nothing needs attention
    Warning = 1,  ///< a run would change something, and nothing needs attention
    Critical = 2, ///< something needs someone to look, whatever a run would change
    Unknown = 3,  ///< the check could not run: a usage error, or its lines could not be written
};

/// The status of a check that counted `counts`.
CheckStatus checkStatusOf(const RunCounts &counts);

/// The first line of a check that counted `counts`, such as
/// "ENTRYLINKER WARNING - a run would change 12 places | changes=12 attention=0".
QString checkStatusLine(const RunCounts &counts);

/// The first line of a check that could not run, for `why`.
QString checkUnknownLine(const QString &why);
