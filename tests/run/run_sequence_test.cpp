#include "run/run_sequence.h"
#include "system_sandbox.h"

#include <QDir>
#include <QtTest>

// Runs the built program in the private system and reads what it started and logged, in order.
class RunSequenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(insideSystemSandbox(), "run this test through tests/harness/sandbox"); }
    void init() { QVERIFY(resetSystemSandbox()); }

    void emptyOrMissingRootStillRunsEveryPhase_data()
    {
        QTest::addColumn<bool>("rootExists");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void emptyOrMissingRootStillRunsEveryPhase()
    {
        QFETCH(bool, rootExists);
        if (rootExists)
            QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps")));
        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.standardOutput, QByteArray());
        QCOMPARE(stubs.logLines(), QStringList{QString::fromLatin1(kBannerLine)});
    }

    void argumentsChangeNothing()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        CommandStubs plain;
        QCOMPARE(plain.runProgram().exitCode, 0);
        CommandStubs withArguments;
        const ProgramRun run =
            withArguments.runProgram({"--help", "-v", "/opt/apps", "--", "extra argument"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.standardOutput, QByteArray());
        QCOMPARE(withArguments.logLines(), plain.logLines());
    }

    void completesWithoutAShell()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        CommandStubs stubs;
        stubs.removeTool(QStringLiteral("bash"));
        const ProgramRun run = stubs.runProgram();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(stubs.logLines().count(QString::fromLatin1(kBannerLine)), 1);
    }
};

QTEST_GUILESS_MAIN(RunSequenceTest)
#include "run_sequence_test.moc"
