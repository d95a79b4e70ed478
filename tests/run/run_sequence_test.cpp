#include "run/run_sequence.h"
#include "system_sandbox.h"

#include <QDir>
#include <QtTest>

// Runs the built program in the private system and reads what it started and logged, in order.
class RunSequenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(insideSystemSandbox(), "run this test through tests/harness/sandbox");
    }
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

    void exposesEveryApplicationInCatalogueOrder()
    {
        // "beta" and "Alpha" both supply the same icon: the later in catalogue order wins.
        const QString icon = QStringLiteral("/entries/icons/hicolor/48x48/apps/shared.png");
        QVERIFY(installApp(QStringLiteral("beta"), R"({"appid": "beta"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/beta") + icon, "b"));
        QVERIFY(installApp(QStringLiteral("Alpha"), R"({"appid": "Alpha"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/Alpha") + icon, "a"));
        // The description found in "pointer" names the entries of "target".
        QVERIFY(installApp(QStringLiteral("pointer"), R"({"appid": "target"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/pointer/entries/applications/pointer.desktop"),
                          "x"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/target/entries/applications/target.desktop"), "x"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/target/info"), R"({"appid": "no-such-app"})"));
        const QStringList expected{
            "/usr/share/applications/target.desktop -> "
            "/opt/apps/target/entries/applications/target.desktop",
            "/usr/share/icons/hicolor/48x48/apps/shared.png -> /opt/apps/beta" + icon};
        for (int run = 0; run < 2; ++run) {
            CommandStubs stubs;
            QCOMPARE(stubs.runProgram().exitCode, 0);
            QCOMPARE(linksWrittenToSystem(), expected);
            QCOMPARE(stubs.logLines(), QStringList{QString::fromLatin1(kBannerLine)});
        }
    }

    void linksNamesByTheirBytesInAnyLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << QStringLiteral("C");
        QTest::newRow("POSIX") << QStringLiteral("POSIX");
        QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8");
    }
    void linksNamesByTheirBytesInAnyLocale()
    {
        QFETCH(QString, locale);
        const QByteArray name = "caf\xc3\xa9-\xe5\x90\x8d.desktop";
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        const QByteArray source = "/opt/apps/viewer/entries/applications/" + name;
        QVERIFY(writeFile(QString::fromUtf8(source), "x"));
        CommandStubs stubs;
        QProcessEnvironment env = stubs.environment();
        for (const char *variable : {"LANG", "LC_ALL", "LC_CTYPE"})
            env.insert(QString::fromLatin1(variable), locale);
        QCOMPARE(stubs.runProgram({}, env).exitCode, 0);
        QCOMPARE(linkContent(QString::fromUtf8("/usr/share/applications/" + name)), source);
    }

    void failedLinkIsLoggedBeforeTheBanner()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/v.desktop"), "x"));
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/applications/v.desktop")));
        CommandStubs stubs;
        QCOMPARE(stubs.runProgram().exitCode, 0);
        QCOMPARE(stubs.logLines(),
                 QStringList({"link failed \"/opt/apps/viewer/entries/applications/v.desktop\" => "
                              "\"/usr/share/applications/v.desktop\" -1",
                              QString::fromLatin1(kBannerLine)}));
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
