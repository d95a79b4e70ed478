#pragma once

#include <QString>

class QProcess;

/// How long any outside command is waited for before it is given up on.
constexpr int kShellCommandTimeoutMs = 30000;

/// Starts `commandLine` on `process` as "bash -c commandLine", opened for reading and writing.
void startShellCommand(QProcess &process, const QString &commandLine);

/// Runs `commandLine` through bash on a fresh process handle and waits for it at most
/// kShellCommandTimeoutMs; a command still running then is killed before this returns.
void runShellCommand(const QString &commandLine);
