#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

class QProcess;

/// How long any outside command is waited for before it is given up on.
constexpr int kShellCommandTimeoutMs = 30000;

/// How a command given to the shell came to its end.
enum class CommandEnd {
    Finished,   ///< it ended by itself within its wait, whatever its exit status
    TimedOut,   ///< it was still running when its wait ran out
    Crashed,    ///< a signal ended it before its wait ran out
    NotFound,   ///< the shell said 126 or 127: the program it names could not be run
    NotStarted, ///< the shell could not be started
};

/// Starts `commandLine` on `process` as "bash -c commandLine", opened for reading and writing.
void startShellCommand(QProcess &process, const QString &commandLine);

/// How the command on `process` stands once a wait for it returned `finished`.
CommandEnd commandEndOf(const QProcess &process, bool finished);

/// How a command run by runShellCommand ended, as words that follow its name in a log line
/// ("was killed at its limit of 30 s", say).
QString howItEnded(CommandEnd end);

/// Runs `commandLine` through bash on a fresh process handle and waits for it at most
/// kShellCommandTimeoutMs; a command still running then is killed before this returns. Tells how
/// it ended; nothing it wrote is looked at.
CommandEnd runShellCommand(const QString &commandLine);

/// How runShellCommandReading cuts a command's standard output into records.
struct RecordCut {
    char end = '\0';                ///< the byte that ends each record
    qsizetype longest = -1;         ///< a longer record is skipped, never held whole; -1: no bound
    bool unendedLastCounts = false; ///< a command that ended by itself may leave its last unended
};

/// How a command run by runShellCommandReading ended, and its exit status.
struct CommandExit {
    CommandEnd end;
    int status; ///< its exit status when it ended by itself, else -1
};

/// Runs `commandLine` as runShellCommand does, handing each record of its standard output (cut
/// as `cut` says; by default NUL-ended, unbounded) to `record` as it arrives, so that memory holds
/// one record at a time; what a command killed at its limit wrote before is handed on too. A last
/// record without its end is dropped, the command cut short while writing it, unless `cut` lets
/// a command that ended by itself leave it so.
CommandExit runShellCommandReading(const QString &commandLine,
                                   const std::function<void(const QByteArray &)> &record,
                                   const RecordCut &cut = {});
