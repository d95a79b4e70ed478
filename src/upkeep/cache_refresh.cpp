#include "upkeep/cache_refresh.h"

#include "system/shell_command.h"

#include <QProcess>

void refreshSystemCaches(RunReport *report)
{
    if (report && report->dryRun()) {
        for (const char *commandLine : kCacheRefreshCommands)
            report->refreshCommand(QString::fromLatin1(commandLine));
        return;
    }
    // One handle for all four: never two tools at once, however long one of them takes.
    QProcess process;
    for (const char *commandLine : kCacheRefreshCommands) {
        startShellCommand(process, QString::fromLatin1(commandLine));
        process.waitForFinished(kShellCommandTimeoutMs);
    }
}
