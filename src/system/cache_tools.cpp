#include "system/cache_tools.h"

#include "system/run_report.h"
#include "system/shell_command.h"

#include <QProcess>

void refreshSystemCaches(RunReport &report)
{
    // One handle for all four: never two tools at once, however long one of them takes.
    QProcess process;
    QString running; // the command on the handle
    for (const char *commandLine : kCacheRefreshCommands) {
        const QString command = QString::fromLatin1(commandLine);
        // A start is refused while the command before still runs.
        const bool busy = process.state() != QProcess::NotRunning;
        startShellCommand(process, command);
        if (busy)
            report.refreshNotStarted(command, running);
        else
            running = command;
        // bash says 127 for a tool it cannot find: that cache is not refreshed, and is told.
        if (process.waitForFinished(kShellCommandTimeoutMs) &&
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 127)
            report.refreshToolMissing(command);
    }
    // Releasing the handle kills it; a cache left stale must not go untold.
    if (process.state() != QProcess::NotRunning)
        report.refreshKilled(running);
}
