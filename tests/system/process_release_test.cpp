#include "system/shell_command.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cerrno>
#include <csignal>

// Every command relies on this: releasing the handle of a command that still runs kills it at once
// with SIGKILL (so not even a command that ignores SIGTERM survives) and reaps it. Qt 5 and Qt 6
// implement it in their own code, so both are held to it here without the real 30 s wait.
class ProcessReleaseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releaseKillsARunningCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("sleeps") << QStringLiteral("echo $$ > PID; exec /bin/sleep 1000");
        QTest::newRow("ignores SIGTERM")
            << QStringLiteral("trap '' TERM; echo $$ > PID; while :; do /bin/sleep 1; done");
        QTest::newRow("reads standard input") << QStringLiteral("echo $$ > PID; read -r line");
    }
    void releaseKillsARunningCommand()
    {
        QFETCH(QString, command);
        QTemporaryDir work;
        const QString pidPath = work.filePath(QStringLiteral("pid"));
        command.replace(QStringLiteral("PID"), pidPath);
        QFile pidFile(pidPath);
        {
            QProcess process;
            startShellCommand(process, command);
            QVERIFY(process.waitForStarted());
            // Wait for the shell to say who it is; the point is the release, not a duration.
            QDeadlineTimer deadline(60000);
            while (pidFile.size() == 0 && !deadline.hasExpired())
                QThread::msleep(10);
            QVERIFY(pidFile.size() > 0);
            QCOMPARE(process.state(), QProcess::Running);
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral(
                                  "^QProcess: Destroyed while process .* is still running\\.$")));
        }
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pidFile.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, 0), -1); // gone, and reaped
        QCOMPARE(errno, ESRCH);
    }
};

QTEST_GUILESS_MAIN(ProcessReleaseTest)
#include "process_release_test.moc"
