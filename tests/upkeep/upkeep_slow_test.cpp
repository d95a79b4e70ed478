#include "system_test_case.h"
#include "upkeep/cache_refresh.h"
#include "upkeep/dangling_sweep.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <cerrno>
#include <csignal>

namespace
{

/// Seconds from the first command start to each one.
QList<double> startOffsets(const CommandStubs &stubs)
{
    QList<double> times = stubs.commandStartTimes();
    const double first = times.isEmpty() ? 0 : times.first();
    for (double &time : times)
        time -= first;
    return times;
}

bool processGone(const QString &pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = file.readAll().trimmed().toInt();
    return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

} // namespace

// The real 30 s limits of the sweep and the refresh, with stand-ins that overrun them.
class UpkeepSlowTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void findThatNeverEndsIsKilledAndTheNextStarts()
    {
        stubs().setTool(QStringLiteral("find"),
                        "if [[ $1 == /usr/share/applications ]]; then echo $$ > /opt/find.pid; "
                        "exec /bin/sleep 1000; fi; exec /usr/bin/find \"$@\"");
        sweepAllDanglingLinks();
        const QList<double> starts = startOffsets(stubs());
        QCOMPARE(starts.size(), 15);
        QVERIFY2(starts.at(2) - starts.at(1) >= 30.0 && starts.at(2) - starts.at(1) < 35.0,
                 qPrintable(QString::number(starts.at(2) - starts.at(1))));
        QVERIFY(processGone(QStringLiteral("/opt/find.pid")));
        QCOMPARE(stubs().toolCalls().size(), 14); // every find was still started
    }

    void refreshCommandOf45SecondsSkipsTheNext()
    {
        stubs().setTool(QStringLiteral("glib-compile-schemas"), "exec /bin/sleep 45");
        refreshSystemCaches();
        // The second start is refused while the first still runs; the third follows its end.
        QCOMPARE(
            stubs().commandLines(),
            QStringList({"glib-compile-schemas /usr/share/glib-2.0/schemas/",
                         "update-desktop-database -q", "update-mime-database -V /usr/share/mime"}));
        const QList<double> starts = startOffsets(stubs());
        QVERIFY2(starts.at(1) >= 45.0 && starts.at(1) < 50.0,
                 qPrintable(QString::number(starts.at(1))));
    }

    void refreshCommandThatNeverEndsHoldsThePhaseFourWaits()
    {
        stubs().setTool(QStringLiteral("glib-compile-schemas"),
                        "echo $$ > /opt/tool.pid; exec /bin/sleep 1000");
        QElapsedTimer timer;
        timer.start();
        refreshSystemCaches();
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(stubs().commandLines(),
                 QStringList{"glib-compile-schemas /usr/share/glib-2.0/schemas/"});
        QVERIFY2(elapsed >= 4 * 30000 && elapsed < 4 * 30000 + 8000,
                 qPrintable(QString::number(elapsed)));
        QVERIFY(processGone(QStringLiteral("/opt/tool.pid")));
    }
};

QTEST_GUILESS_MAIN(UpkeepSlowTest)
#include "upkeep_slow_test.moc"
