#include "effects/tellers.h"
#include "message_capture.h"
#include "system/host_triplet.h"
#include "system/run_report.h"
#include "system_sandbox.h"

#include <QtTest>

// Runs the query against a stand-in compiler on this process's own PATH; no system path is used.
class HostTripletTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line break")
            << QByteArray("x86_64-linux-gnu\n") << QStringLiteral("x86_64-linux-gnu");
        QTest::newRow("no line break")
            << QByteArray("aarch64-linux-gnu") << QStringLiteral("aarch64-linux-gnu");
        // Space, tab, carriage return and both line feeds all go, but only from the end, as the
        // next rows show.
        QTest::newRow("trailing blanks and CRLF")
            << QByteArray("x86_64-linux-gnu \t\r\n\n") << QStringLiteral("x86_64-linux-gnu");
        QTest::newRow("leading blank kept") << QByteArray(" x86\n") << QStringLiteral(" x86");
        QTest::newRow("inner blank kept") << QByteArray("x86 64\n") << QStringLiteral("x86 64");
        QTest::newRow("two lines kept") << QByteArray("a\nb\n") << QStringLiteral("a\nb");
        // The length 13 carries the bytes after the NUL into the array: six, the NUL, five and the
        // line feed. Without it the array would end at the NUL and the cut would go untested.
        QTest::newRow("cut at NUL")
            << QByteArray("x86_64\0-junk\n", 13) << QStringLiteral("x86_64");
        QTest::newRow("NUL first") << QByteArray("\0x86\n", 5) << QString();
        QTest::newRow("nothing") << QByteArray() << QString();
        // Five bytes before the line feed become three characters, which a byte-by-byte reading
        // would not give.
        QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9\n")
                               << QStringLiteral(u"\u00e9t\u00e9");
    }
    void fromOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, expected);
        QCOMPARE(hostTripletFromOutput(output), expected);
    }

    void asksTheCompilerEveryTime()
    {
        CommandStubs stubs;
        qputenv("PATH", stubs.binDir().toUtf8());
        // 22 bytes: sixteen of triplet, a line feed, the NUL and "tail". The cut has to come
        // before the trimming, or the line feed would stay in the result.
        stubs.setCompilerOutput(QByteArray("x86_64-linux-gnu\n\0tail", 22));
        QCOMPARE(queryHostTriplet(), QStringLiteral("x86_64-linux-gnu"));
        // A different second answer, so a result remembered from the first query would show.
        stubs.setCompilerOutput("riscv64-linux-gnu\n");
        QCOMPARE(queryHostTriplet(), QStringLiteral("riscv64-linux-gnu"));
        QCOMPARE(stubs.commandLines(), QStringList({"gcc -dumpmachine", "gcc -dumpmachine"}));
    }

    // A compiler cut short may have written part of its answer: none of it names a directory,
    // the build's multiarch name stands in, and the run says so.
    void compilerEndedBySignalGivesTheBuildsName()
    {
        CommandStubs stubs;
        qputenv("PATH", stubs.binDir().toUtf8());
        // The fragment is neither empty nor a path, so only the way the process ended tells that
        // it can't be used.
        stubs.setTool(QStringLiteral("gcc"), "printf x86_64-li; kill -KILL $$");
        const MessageCapture capture;
        OperatorLog log;
        RunReport report(log);
        QCOMPARE(queryHostTriplet(report), buildMultiarch());
        QCOMPARE(capture.lines(),
                 QStringList{"entrylinker: the command \"gcc -dumpmachine\" was ended by a signal; "
                             "the host triplet is taken as " +
                             buildMultiarch() + ", the multiarch name the program was built for"});
        QVERIFY(report.counts().needsAttention()); // --check says someone must look
    }

    // No answer that names one directory: the build's multiarch name.
    void noUsableAnswerGivesTheBuildsName_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("blank") << QByteArray("\n");
        QTest::newRow("a path") << QByteArray("../../etc\n");
        QTest::newRow("dot dot") << QByteArray("..\n");
    }
    void noUsableAnswerGivesTheBuildsName()
    {
        QFETCH(QByteArray, output);
        CommandStubs stubs;
        qputenv("PATH", stubs.binDir().toUtf8());
        stubs.setCompilerOutput(output);
        // If this were empty, an empty result would pass the comparison below.
        QVERIFY(!buildMultiarch().isEmpty()); // a Debian build knows it
        QCOMPARE(queryHostTriplet(), buildMultiarch());
    }

    void missingToolGivesTheBuildsName_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("commands"); // as the stand-in shell logs them
        QTest::newRow("compiler") << QStringLiteral("gcc") << QStringList{"gcc -dumpmachine"};
        // The shell writes the log, so without it no command is recorded, while a missing compiler
        // is still asked for and logged.
        QTest::newRow("shell") << QStringLiteral("bash") << QStringList();
    }
    void missingToolGivesTheBuildsName()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, commands);
        CommandStubs stubs;
        qputenv("PATH", stubs.binDir().toUtf8());
        stubs.removeTool(tool);
        QCOMPARE(queryHostTriplet(), buildMultiarch());
        QCOMPARE(stubs.commandLines(), commands);
    }
};

QTEST_GUILESS_MAIN(HostTripletTest)
#include "host_triplet_test.moc"
