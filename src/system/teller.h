#pragma once

#include "system/run_events.h"

/// Where a run's events and its summary are told: the operator's log, or a preview's lines. The
/// table's row says what to write; a teller writes what belongs to it.
class Teller
{
public:
    virtual ~Teller() = default;

    /// Tells one event, as `row` says, with its line made of `fields`.
    virtual void tell(const EventRow &row, LineFields fields) = 0;
    /// Tells the summary of a run that counted `counts`.
    virtual void tellSummary(const RunCounts &counts) = 0;
};
