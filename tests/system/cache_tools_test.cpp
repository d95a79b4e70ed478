#include "effects/tellers.h"
#include "message_capture.h"
#include "system/cache_tools.h"
#include "system/run_report.h"
#include "system_test_case.h"

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <sys/resource.h>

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
        const int complaints = refreshSystemCaches(report);
        QCOMPARE(stubs().commandLines(), kRefreshLines);
        QCOMPARE(stubs().toolCalls().size(), missing ? 3 : 4);
        // A missing tool is one line naming its command, and bash's own line about it is not
        // told; a failing one is told by what it wrote, and by its status.
        const QString command =
            QStringLiteral("the cache refresh command \"") + kRefreshLines.at(broken);
        const QStringList told = capture.messages().filter(QStringLiteral("cache refresh"));
        if (missing)
            QCOMPARE(told, QStringList{command + QStringLiteral(
                                                     "\" did not run: its tool is not installed")});
        else
            QCOMPARE(told, QStringList({command + QStringLiteral("\" wrote: broken"),
                                        command + QStringLiteral("\" ended with status 1")}));
        // A system goes without a cache by going without its tool; a tool that fails leaves a
        // cache stale, which someone must look at.
        QCOMPARE(report.counts().needsAttention(), !missing);
        QCOMPARE(complaints, missing ? 0 : 2);
    }

    // What a tool writes on its standard error is heard once it has ended: each line a warning
    // naming its command, shown as names are (no line can break or forge the log), the first
    // hundred of them and then how many more; an end that is not a success after them. Standard
    // output is not heard. The command lines and their order stay as they are.
    void toolsAreHeard_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("told"); // after the command's name and quote
        QTest::addColumn<int>("complaints");
        QTest::newRow("a schema ignored, and a failure")
            << 0
            << QByteArray("echo 'warning: bad.gschema.xml: This entire file has been ignored' >&2; "
                          "exit 1")
            << QStringList{"wrote: warning: bad.gschema.xml: This entire file has been ignored",
                           "ended with status 1"}
            << 2;
        QTest::newRow("a name with a control byte and a tab, and a success")
            << 3
            << QByteArray(R"(printf 'cannot parse /usr/share/mime/packages/b\033ad\t.xml\n' >&2)")
            << QStringList{R"(wrote: cannot parse /usr/share/mime/packages/b\x1bad\t.xml)"} << 1;
        QTest::newRow("a name with a line break, a line each")
            << 3 << QByteArray(R"(printf 'cannot parse a\nb.xml\n' >&2; exit 2)")
            << QStringList{"wrote: cannot parse a", "wrote: b.xml", "ended with status 2"} << 3;
        QTest::newRow("empty lines left out, a last line without its line break")
            << 2 << QByteArray(R"(printf '\n\nfirst\n\n \nlast' >&2)")
            << QStringList{"wrote: first", "wrote:  ", "wrote: last"} << 3;
        QTest::newRow("ended by a signal")
            << 1 << QByteArray("echo dying >&2; kill -KILL $$")
            << QStringList{"wrote: dying", "was ended by a signal"} << 2;
        QTest::newRow("a line past 4096 bytes, cut")
            << 1
            << QByteArray("/usr/bin/head -c 10000 /dev/zero | /usr/bin/tr '\\0' y >&2; echo >&2; "
                          "echo next >&2")
            << QStringList{QStringLiteral("wrote: ") + QString(4096, QLatin1Char('y')),
                           "wrote: next"}
            << 2;
        QStringList hundred;
        for (int line = 1; line <= 100; ++line)
            hundred.append(QStringLiteral("wrote: line %1").arg(line));
        QTest::newRow("past a hundred lines, counted")
            << 2 << QByteArray("for i in $(/usr/bin/seq 1 250); do echo line $i >&2; done")
            << hundred + QStringList{"wrote 150 more lines, not kept"} << 250;
        QTest::newRow("standard output unheard")
            << 3 << QByteArray("echo 'all is well'; /usr/bin/seq 1 100000") << QStringList() << 0;
    }
    void toolsAreHeard()
    {
        QFETCH(int, tool);
        QFETCH(QByteArray, script);
        QFETCH(QStringList, told);
        QFETCH(int, complaints);
        stubs().setTool(kToolNames.at(tool), script);
        MessageCapture capture;
        OperatorLog log;
        RunReport report(log);
        QCOMPARE(refreshSystemCaches(report), complaints);
        QCOMPARE(stubs().commandLines(), kRefreshLines);
        QCOMPARE(stubs().toolCalls().size(), 4);
        QStringList expected;
        for (const QString &line : told)
            expected.append(QStringLiteral("warning entrylinker: the cache refresh command \"") +
                            kRefreshLines.at(tool) + QStringLiteral("\" ") + line);
        QStringList heard;
        const QStringList lines = capture.lines();
        const QList<QtMsgType> levels = capture.levels();
        for (int i = 0; i < lines.size(); ++i)
            heard.append((levels.at(i) == QtWarningMsg ? QStringLiteral("warning ")
                                                       : QStringLiteral("other ")) +
                         lines.at(i));
        QCOMPARE(heard.join(QLatin1Char(0x0a)), expected.join(QLatin1Char(0x0a)));
        QCOMPARE(report.counts().needsAttention(), complaints > 0);
    }

    // Read as it comes and kept only up to its bound: a tool that writes 64 MiB on each stream,
    // one of them in a single line, costs the run no memory to speak of.
    void aToolWritingWithoutEndCostsNoMemory()
    {
        stubs().setTool(QStringLiteral("update-icon-caches"),
                        "/usr/bin/head -c 67108864 /dev/zero | /usr/bin/tr '\\0' x >&2 &\n"
                        "/usr/bin/yes | /usr/bin/head -c 67108864\n"
                        "wait");
        stubs().setTool(QStringLiteral("update-desktop-database"),
                        "/usr/bin/yes complaint | /usr/bin/head -c 67108864 >&2");
        const auto peak = [] {
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            return usage.ru_maxrss; // KiB
        };
        const auto before = peak();
        MessageCapture capture;
        OperatorLog log;
        RunReport report(log);
        refreshSystemCaches(report);
#ifndef __SANITIZE_ADDRESS__ // which keeps what is freed in quarantine: its peak tells nothing
        QVERIFY2(peak() - before < 32 * 1024, qPrintable(QString::number(peak() - before)));
#else
        Q_UNUSED(before)
#endif
        const QStringList told = capture.messages();
        QCOMPARE(told.filter(QStringLiteral("update-icon-caches")).size(), 1);
        QCOMPARE(told.filter(QStringLiteral("update-desktop-database")).size(), 101);
        QCOMPARE(told.filter(QStringLiteral("update-desktop-database")).last(),
                 QStringLiteral("the cache refresh command \"update-desktop-database -q\" wrote "
                                "6710787 more lines, not kept"));
    }
};

QTEST_GUILESS_MAIN(CacheRefreshTest)
#include "cache_tools_test.moc"
