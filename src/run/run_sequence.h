#pragma once

#include "effects/effects.h"
#include "system/run_events.h"

/// Runs every phase once, in the fixed order, through `effects`; nothing in it fails the run.
/// With a preview's effects it decides the same and tells what it would change instead. Gives
/// what the run counted.
RunCounts runAllPhases(Effects &effects);

/// Takes away, through `effects`, every link of this program's below its target directories and
/// every plug-in directory there is, and every empty directory it made there, then ends as a run
/// does (the summary, the banner, the caches); anybody else's files, links and directories stay.
/// Gives what it counted.
RunCounts unlinkAll(Effects &effects);
