#include "effects/tellers.h"
#include "message_capture.h"
#include "system/cache_tools.h"
#include "system/run_report.h"
#include "system_test_case.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace
{

const QStringList kToolNames{"glib-compile-schemas", "update-icon-caches",
                             "update-desktop-database", "update-mime-database"};

// Written out here rather than taken from the program's table, so that a slip in it shows.
const QStringList kRefreshLines{
    "glib-compile-schemas /usr/share/glib-2.0/schemas/", "update-icon-caches /usr/share/icons/*",
    "update-desktop-database -q", "update-mime-database -V /usr/share/mime"};

} // namespace

// Runs the refresh with stand-in tools in the private system.
class CacheRefreshTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void runsTheFourToolsInOrderEachAfterTheLast()
    {
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/icons/zz-theme")));
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/icons/aa theme")));
        // Each tool notes whether the one before it is still running.
        for (const QString &tool : kToolNames)
            stubs().setTool(tool, "if [[ -e /opt/busy ]]; then echo overlap >> /opt/overlap; fi\n"
                                  ": > /opt/busy; /bin/sleep 0.2; /bin/rm /opt/busy");
        OperatorLog log;
        RunReport report(log);
        refreshSystemCaches(report);
        QCOMPARE(stubs().commandLines(), kRefreshLines);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/opt/overlap")));

        // The shell, not the program, expands the icon pattern: every theme, in one call.
        QProcess shell;
        shell.start(QStringLiteral("/bin/bash"), {"-c", "printf ' [%s]' /usr/share/icons/*"});
        QVERIFY(shell.waitForFinished());
        const QStringList calls = stubs().toolCalls();
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls.at(1), QStringLiteral("update-icon-caches") +
                                  QString::fromUtf8(shell.readAllStandardOutput()));
        QVERIFY(calls.at(1).contains(QStringLiteral(" [/usr/share/icons/aa theme]")));
        QCOMPARE(calls.at(3), QStringLiteral("update-mime-database [-V] [/usr/share/mime]"));
    }

    void missingOrFailingToolStopsNothing_data()
    {
        QTest::addColumn<int>("broken");
        QTest::addColumn<bool>("missing");
        for (int i = 0; i < 4; ++i) {
            QTest::addRow("%s missing", qPrintable(kToolNames.at(i))) << i << true;
            QTest::addRow("%s failing", qPrintable(kToolNames.at(i))) << i << false;
        }
    }
    void missingOrFailingToolStopsNothing()
    {
        QFETCH(int, broken);
        QFETCH(bool, missing);
        if (missing)
            stubs().removeTool(kToolNames.at(broken));
        else
            stubs().setTool(kToolNames.at(broken), "echo broken >&2; exit 1");
        MessageCapture capture;
        OperatorLog log;
        RunReport report(log);
        refreshSystemCaches(report);
        QCOMPARE(stubs().commandLines(), kRefreshLines);
        QCOMPARE(stubs().toolCalls().size(), missing ? 3 : 4);
        // A missing tool is one line naming its command; a failing one, whose own error output
        // says why, none.
        const QStringList told = capture.messages().filter(QStringLiteral("did not run"));
        QCOMPARE(told.size(), missing ? 1 : 0);
        if (missing)
            QCOMPARE(told.first(), QStringLiteral("the cache refresh command \"") +
                                       kRefreshLines.at(broken) +
                                       QStringLiteral("\" did not run: its tool is not installed"));
        // Neither is a cache left stale that someone must look at.
        QVERIFY(!report.counts().needsAttention());
    }
};

QTEST_GUILESS_MAIN(CacheRefreshTest)
#include "cache_tools_test.moc"
