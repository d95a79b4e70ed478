#include "upkeep/cache_refresh.h"

#include "system/shell_command.h"

#include <QProcess>

void refreshSystemCaches()
{
    // One handle for all four: never two tools at once, however long one of them takes.
    QProcess process;
    for (const char *commandLine : kCacheRefreshCommands) {
        startShellCommand(process, QString::fromLatin1(commandLine));
        process.waitForFinished(kShellCommandTimeoutMs);
    }
}
