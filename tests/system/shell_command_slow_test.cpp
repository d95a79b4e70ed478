#include "system/shell_command.h"
#include "system_sandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <csignal>

// The real 30 s limit: a command that does not end is waited for that long, then killed.
class ShellCommandSlowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandIsKilledAfterItsLimit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("never-ends") << QStringLiteral("echo $$ > PID; exec /bin/sleep 1000");
        // Standard input is a pipe that stays open and silent, so a reader waits for ever.
        QTest::newRow("reads-standard-input")
            << QStringLiteral("echo $$ > PID; read -r line; echo got > DONE");
    }
    void commandIsKilledAfterItsLimit()
    {
        QFETCH(QString, command);
        CommandStubs stubs;
        qputenv("PATH", (stubs.binDir() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        QTemporaryDir work;
        command.replace(QStringLiteral("PID"), work.filePath(QStringLiteral("pid")));
        command.replace(QStringLiteral("DONE"), work.filePath(QStringLiteral("done")));

        QElapsedTimer timer;
        timer.start();
        runShellCommand(command);
        const qint64 elapsed = timer.elapsed();

        // 30 s written out, not the program's constant, so that a wrong limit fails here.
        QVERIFY2(elapsed >= 30000, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 35000, qPrintable(QString::number(elapsed)));
        QFile pidFile(work.filePath(QStringLiteral("pid")));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pidFile.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, 0), -1); // gone, and reaped
        QCOMPARE(errno, ESRCH);
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("done"))));
    }
};

QTEST_GUILESS_MAIN(ShellCommandSlowTest)
#include "shell_command_slow_test.moc"
