#pragma once

// The cache tools, run one after another: a tool that hangs costs its limit, never the run. What a
// tool writes on its standard error is heard, since a schema the compiler ignores, or a MIME
// package the MIME tool cannot parse, is told nowhere else.

#include <QByteArray>

class RunReport;

/// The cache tools' command lines, in the order they are run.
inline const char *const kCacheRefreshCommands[] = {
    "glib-compile-schemas /usr/share/glib-2.0/schemas/",
    "update-icon-caches /usr/share/icons/*",
    "update-desktop-database -q",
    "update-mime-database -V /usr/share/mime",
};

/// How many lines of one tool's standard error are kept and told; the rest are only counted.
constexpr int kRefreshLinesKept = 100;

/// How many bytes of one such line are kept; the rest of the line is left out.
constexpr int kRefreshLineBytes = 4096;

/// Runs the cache tools one after another on one process handle, each waited for at most 30 s.
/// A tool still running after its wait keeps the handle: the next start is refused and the next
/// wait is spent on it; one still running at the end is killed. Each of these, and a tool that is
/// not installed, is told to `report`; so is, once the tool has ended, each line it wrote on its
/// standard error (the first kRefreshLinesKept, then how many more) and an end that is not a
/// success. Their standard output is not read. Gives how many complaints the tools made: lines
/// written, and tools that failed, were killed or were not started.
int refreshSystemCaches(RunReport &report);

/// Keeps `complaints`, what the last refresh gave, in the file at `path`, replaced whole by a
/// rename, and readable by every user.
void keepRefreshComplaints(const QByteArray &path, int complaints);

/// What the file at `path` keeps: the complaints of the last real run's cache tools; 0 when there
/// is no such file.
int lastRefreshComplaints(const QByteArray &path);
