#include "system/shell_command.h"

#include <QDeadlineTimer>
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

CommandExit runShellCommandReading(const QString &commandLine,
                                   const std::function<void(const QByteArray &)> &record,
                                   const RecordCut &cut)
{
    QProcess process;
    // Its complaints are dropped unread, as runShellCommand drops them, but not kept in memory.
    process.setStandardErrorFile(QProcess::nullDevice());
    startShellCommand(process, commandLine);
    const QDeadlineTimer deadline(kShellCommandTimeoutMs);
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
        return {commandEndOf(process, false), -1};
    QByteArray pending;
    // Within a record past the bound: what comes up to its end is dropped as it arrives.
    bool skipping = false;
    const auto handOn = [&] {
        pending.append(process.readAllStandardOutput());
        decltype(pending.size()) from = 0;
        for (auto end = pending.indexOf(cut.end); end >= 0; end = pending.indexOf(cut.end, from)) {
            if (!skipping && (cut.longest < 0 || end - from <= cut.longest))
                record(QByteArray::fromRawData(pending.constData() + from, end - from));
            skipping = false;
            from = end + 1;
        }
        pending.remove(0, from);
        if (cut.longest >= 0 && pending.size() > cut.longest) {
            pending.clear();
            skipping = true;
        }
    };
    // Read as it comes: a command whose pipe is full waits, and would be killed at its limit.
    while (process.state() != QProcess::NotRunning) {
        const auto left = static_cast<int>(deadline.remainingTime());
        if (left <= 0)
            break;
        if (!process.waitForReadyRead(left) && process.state() != QProcess::NotRunning)
            process.waitForFinished(static_cast<int>(deadline.remainingTime())); // output closed
        handOn();
    }
    const bool finished = process.state() == QProcess::NotRunning;
    handOn(); // what came between the last read and the end
    const CommandEnd end = commandEndOf(process, finished);
    const bool byItself = finished && process.exitStatus() == QProcess::NormalExit;
    if (byItself && cut.unendedLastCounts && !skipping && !pending.isEmpty())
        record(pending);
    return {end, byItself ? process.exitCode() : -1};
}
