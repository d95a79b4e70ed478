#pragma once

// The cache tools, run one after another: a tool that hangs costs its limit, never the run.

class RunReport;

/// The cache tools' command lines, in the order they are run.
inline const char *const kCacheRefreshCommands[] = {
    "glib-compile-schemas /usr/share/glib-2.0/schemas/",
    "update-icon-caches /usr/share/icons/*",
    "update-desktop-database -q",
    "update-mime-database -V /usr/share/mime",
};

/// Runs the cache tools one after another on one process handle, each waited for at most 30 s.
/// A tool still running after its wait keeps the handle: the next start is refused and the next
/// wait is spent on it; one still running at the end is killed. Each of these, and a tool that is
/// not installed, is told to `report`.
void refreshSystemCaches(RunReport &report);
