#include "system/shell_command.h"

#include <QProcess>
#include <QStringList>

void startShellCommand(QProcess &process, const QString &commandLine)
{
    process.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), commandLine},
                  QIODevice::ReadWrite);
}

void runShellCommand(const QString &commandLine)
{
    // Destroying the handle kills a command that outlived the wait.
    QProcess process;
    startShellCommand(process, commandLine);
    process.waitForFinished(kShellCommandTimeoutMs);
}
