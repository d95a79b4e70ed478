#include "system/cache_tools.h"

#include "system/log_category.h"
#include "system/shell_command.h"

#include <QDebug>
#include <QProcess>

void refreshSystemCaches()
{
    // One handle for all four: never two tools at once, however long one of them takes.
    QProcess process;
    QString running; // the command on the handle, quoted
    for (const char *commandLine : kCacheRefreshCommands) {
        const QString quoted = QLatin1Char('"') + QLatin1String(commandLine) + QLatin1Char('"');
        // A start is refused while the command before still runs.
        const bool busy = process.state() != QProcess::NotRunning;
        startShellCommand(process, QString::fromLatin1(commandLine));
        if (busy)
            qCWarning(lcEntrylinker).noquote()
                << "the cache refresh command" << quoted << "was not started:" << running
                << "was still running past its limit";
        else
            running = quoted;
        // bash says 127 for a tool it cannot find: that cache is not refreshed, and is told.
        if (process.waitForFinished(kShellCommandTimeoutMs) &&
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 127)
            qCInfo(lcEntrylinker).noquote() << "the cache refresh command" << quoted
                                            << "did not run: its tool is not installed";
    }
    // Releasing the handle kills it; a cache left stale must not go untold.
    if (process.state() != QProcess::NotRunning)
        qCWarning(lcEntrylinker).noquote()
            << "the cache refresh command" << running << "was killed at its limit";
}
