#include "effects/tellers.h"
#include "message_capture.h"
#include "mirroring.h"
#include "system/cache_tools.h"
#include "system/run_report.h"
#include "system_test_case.h"

#include <QDir>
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
    // With no recorded start the list stays empty, so callers check the number of commands before
    // indexing. Starts at 100.0, 100.5 and 130.5 become 0, 0.5 and 30.5.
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
    // Text that is not a number becomes 0, and kill() treats 0 and negative values as process
    // groups, hence the pid > 0 test. Signal 0 delivers nothing and only probes. ESRCH is required
    // because a failure such as EPERM means the process still exists; an unreaped child also still
    // counts as existing.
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
        // Only the find on /usr/share/applications hangs; other calls go on to the real find.
        // Because exec keeps the shell's process id, the $$ written to the file is also the id of
        // the sleep that has to be killed.
        stubs().setTool(QStringLiteral("find"),
                        "if [[ $1 == /usr/share/applications ]]; then echo $$ > /opt/find.pid; "
                        "exec /bin/sleep 1000; fi; exec /usr/bin/find \"$@\"");
        sweepAllDanglingLinks();
        const QList<double> starts = startOffsets(stubs());
        // QCOMPARE leaves the test on a mismatch, so the at() calls below never index past the
        // end.
        QCOMPARE(starts.size(), 15);
        // The hanging find is the command at index 1, so the gap to index 2 is how long it held up
        // its successor: 30 s for the limit, and less than 5 s for everything else.
        QVERIFY2(starts.at(2) - starts.at(1) >= 30.0 && starts.at(2) - starts.at(1) < 35.0,
                 qPrintable(QString::number(starts.at(2) - starts.at(1))));
        QVERIFY(processGone(QStringLiteral("/opt/find.pid")));
        QCOMPARE(stubs().toolCalls().size(), 14); // every find was still started
    }

    // A find killed at its limit (a big theme removed, a cold disk) leaves the removed
    // application's links; the run's own walk removes them, and says why it had to.
    void sweepThatDoesNotFinishIsMadeUpForInTheSameRun()
    {
        QVERIFY(installApp(QStringLiteral("theme"), R"({"appid": "theme"})"));
        for (const char *file :
             {"icons/hicolor/48x48/apps/theme.png", "icons/hicolor/scalable/apps/theme.svg",
              "applications/theme.desktop"})
            QVERIFY(
                writeFile(QStringLiteral("/opt/apps/theme/entries/") + QLatin1String(file), "x"));
        // This first run uses the real find and creates the links. Checking one of them here gives
        // the later empty results meaning: the link existed and was then removed.
        QCOMPARE(stubs().runProgram().exitCode, 0);
        QCOMPARE(linkContent(QStringLiteral("/usr/share/icons/hicolor/48x48/apps/theme.png")),
                 QByteArray("/opt/apps/theme/entries/icons/hicolor/48x48/apps/theme.png"));
        // Deleting the application's directory leaves its links in /usr/share pointing at nothing.
        QVERIFY(QDir(QStringLiteral("/opt/apps/theme")).removeRecursively());
        // Dead links that are not the program's: neither find nor the walk deletes them.
        QVERIFY(
            QFile::link(QStringLiteral("/nowhere"), QStringLiteral("/usr/share/icons/other.png")));
        QVERIFY(QFile::link(QStringLiteral("/nowhere"),
                            QStringLiteral("/usr/share/applications/other.desktop")));
        // Installed only after the first run, so just the second run meets a find that hangs, and
        // only for /usr/share/icons.
        stubs().setTool(QStringLiteral("find"),
                        "if [[ $1 == /usr/share/icons ]]; then exec /bin/sleep 1000; fi; "
                        "exec /usr/bin/find \"$@\"");
        stubs().showOperatorLines();
        QCOMPARE(stubs().runProgram().exitCode, 0);
        // The first two links lie under the directory whose find is killed; the third lies under
        // /usr/share/applications, where the real find still runs.
        for (const char *gone : {"/usr/share/icons/hicolor/48x48/apps/theme.png",
                                 "/usr/share/icons/hicolor/scalable/apps/theme.svg",
                                 "/usr/share/applications/theme.desktop"})
            QVERIFY2(linkContent(QString::fromLatin1(gone)).isEmpty(), gone);
        QCOMPARE(linkContent(QStringLiteral("/usr/share/icons/other.png")), QByteArray("/nowhere"));
        QCOMPARE(linkContent(QStringLiteral("/usr/share/applications/other.desktop")),
                 QByteArray("/nowhere"));
        // The whole filtered list is compared, so a second such message, for instance for another
        // directory, would fail the test too.
        QCOMPARE(stubs().logLines().filter(QStringLiteral("did not finish")),
                 QStringList{"entrylinker: the sweep of /usr/share/icons did not finish: find was "
                             "killed at its limit of 30 s; this run removes its own dangling "
                             "links there itself"});
        QCOMPARE(stubs().toolCalls().filter(QRegularExpression(QStringLiteral("^find "))).size(),
                 14);
    }

    // 45 s lies between one and two limits. The first command overruns its 30 s but is not killed
    // then; it ends 15 s into the wait made for the second command, which is refused, and the
    // third can start.
    void refreshCommandOf45SecondsSkipsTheNext()
    {
        stubs().setTool(QStringLiteral("glib-compile-schemas"), "exec /bin/sleep 45");
        const MessageCapture capture;
        OperatorLog log;
        RunReport report(log);
        refreshSystemCaches(report);
        // One refused command is enough to mark the report, even though the later commands ran.
        QVERIFY(report.counts().needsAttention());
        QCOMPARE(capture.lines().filter(QStringLiteral("entrylinker: ")),
                 QStringList{"entrylinker: the cache refresh command \"update-icon-caches "
                             "/usr/share/icons/*\" was not started: \"glib-compile-schemas "
                             "/usr/share/glib-2.0/schemas/\" was still running past its limit"});
        // The second start is refused while the first still runs; the third follows its end.
        QCOMPARE(
            stubs().commandLines(),
            QStringList({"glib-compile-schemas /usr/share/glib-2.0/schemas/",
                         "update-desktop-database -q", "update-mime-database -V /usr/share/mime"}));
        // The refused command has no start entry, so index 1 is update-desktop-database. It may
        // start only once the 45 s sleep has ended.
        const QList<double> starts = startOffsets(stubs());
        QVERIFY2(starts.at(1) >= 45.0 && starts.at(1) < 50.0,
                 qPrintable(QString::number(starts.at(1))));
    }

    // A command that outlives its limit is waited for again before each of the three that follow,
    // and is killed only at the end: 4 x 30 s = 120 s.
    void refreshCommandThatNeverEndsHoldsThePhaseFourWaits()
    {
        stubs().setTool(QStringLiteral("glib-compile-schemas"),
                        "echo $$ > /opt/tool.pid; exec /bin/sleep 1000");
        QElapsedTimer timer;
        timer.start();
        const MessageCapture capture;
        OperatorLog log;
        RunReport report(log);
        refreshSystemCaches(report);
        const qint64 elapsed = timer.elapsed();
        const QString tool =
            QStringLiteral("\"glib-compile-schemas /usr/share/glib-2.0/schemas/\"");
        // The order matters in this comparison: three refusals in command order, then the kill,
        // which is reported last.
        QStringList expected;
        for (const char *skipped :
             {"update-icon-caches /usr/share/icons/*", "update-desktop-database -q",
              "update-mime-database -V /usr/share/mime"})
            expected.append(QStringLiteral("entrylinker: the cache refresh command \"") +
                            QLatin1String(skipped) + QStringLiteral("\" was not started: ") + tool +
                            QStringLiteral(" was still running past its limit"));
        expected.append(QStringLiteral("entrylinker: the cache refresh command ") + tool +
                        QStringLiteral(" was killed at its limit"));
        QCOMPARE(capture.lines().filter(QStringLiteral("entrylinker: ")), expected);
        QCOMPARE(stubs().commandLines(),
                 QStringList{"glib-compile-schemas /usr/share/glib-2.0/schemas/"});
        // In milliseconds: at least 120000 for the four waits and less than 128000. A kill at the
        // first limit would end far too early.
        QVERIFY2(elapsed >= 4 * 30000 && elapsed < 4 * 30000 + 8000,
                 qPrintable(QString::number(elapsed)));
        // Checked right after the refresh returns, so the process must already be dead and reaped
        // by then.
        QVERIFY(processGone(QStringLiteral("/opt/tool.pid")));
    }
};

// Starts the tests without a GUI application, so no display is needed. The moc include has to
// follow the class, since Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(UpkeepSlowTest)
#include "upkeep_slow_test.moc"
