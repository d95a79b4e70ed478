#include "system/shell_command.h"

#include <QProcess>
#include <QStringList>

void startShellCommand(QProcess &process, const QString &commandLine)
{
    process.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), commandLine},
                  QIODevice::ReadWrite);
}

CommandEnd commandEndOf(const QProcess &process, bool finished)
{
    if (finished && process.exitStatus() != QProcess::NormalExit)
        return CommandEnd::Crashed;
    // bash's own words for a program missing or not executable; no tool it runs uses them.
    if (finished)
        return process.exitCode() == 126 || process.exitCode() == 127 ? CommandEnd::NotFound
                                                                      : CommandEnd::Finished;
    // A wait that returns at once on a process that is not running: it never started.
    return process.state() == QProcess::NotRunning ? CommandEnd::NotStarted : CommandEnd::TimedOut;
}

QString howItEnded(CommandEnd end)
{
    switch (end) {
    case CommandEnd::Finished:
        break;
    case CommandEnd::TimedOut:
        return QStringLiteral("was killed at its limit of %1 s").arg(kShellCommandTimeoutMs / 1000);
    case CommandEnd::Crashed:
        return QStringLiteral("was ended by a signal");
    case CommandEnd::NotFound:
        return QStringLiteral("could not be run (not found, or not executable)");
    case CommandEnd::NotStarted:
        return QStringLiteral("could not be started");
    }
    return QStringLiteral("finished");
}

CommandEnd runShellCommand(const QString &commandLine)
{
    // Destroying the handle kills a command that outlived the wait.
    QProcess process;
    startShellCommand(process, commandLine);
    const bool finished = process.waitForFinished(kShellCommandTimeoutMs);
    return commandEndOf(process, finished);
}
