#pragma once

/// The one line logged per run, between linking and the cache refresh.
inline const char kBannerLine[] =
    "entrylinker: application entries linked, refreshing system caches";

/// Runs every phase once, in the fixed order; nothing in it fails the run. A dry run decides
/// the same and prints what it would change instead of changing it.
void runAllPhases(bool dryRun = false);
