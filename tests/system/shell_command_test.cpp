/*
 * Checks that runShellCommand hands its line unaltered to the shell and runs nothing when PATH
 * holds no bash. Both tests put the CommandStubs directory first on PATH, run a command, then
 * compare the lines the stubs logged.
 */
#include "system/shell_command.h"
#include "system_sandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Runs commands through the logging stand-in shell on this process's own PATH.
class ShellCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passesTheLineUnchangedToTheShell()
    {
        CommandStubs stubs;
        qputenv("PATH", (stubs.binDir() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        QTemporaryDir work;
        QVERIFY(writeFile(work.filePath(QStringLiteral("icons/hicolor/index.theme")), {}));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("icons/locolor"))));
        const QString out = work.filePath(QStringLiteral("out"));
        // The shell itself has to expand this line: the glob gives the two directories in sorted
        // order and $((1+1)) gives 2, so the output file holds three lines.
        const QString line = QStringLiteral("printf '%s\\n' ") + work.path() +
                             QStringLiteral("/icons/* \"$((1+1))\" > ") + out;

        runShellCommand(line);

        QCOMPARE(stubs.commandLines(), QStringList{line});
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()),
                 work.path() + QStringLiteral("/icons/hicolor\n") + work.path() +
                     QStringLiteral("/icons/locolor\n2\n"));
    }

    void missingShellStartsNothing()
    {
        CommandStubs stubs;
        stubs.removeTool(QStringLiteral("bash"));
        // No system directories this time: with /usr/bin or /bin on PATH a real bash could still
        // be found.
        qputenv("PATH", stubs.binDir().toUtf8());
        runShellCommand(QStringLiteral("true"));
        QVERIFY(stubs.commandLines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ShellCommandTest)
#include "shell_command_test.moc"
