#include "message_capture.h"
#include "mirroring.h"
#include "system/host_triplet.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace
{

const QString kEntries = QStringLiteral("/opt/apps/viewer/entries/");

// Text that is not valid JSON gives an empty object here and no error, so a typing mistake in a
// test's literal acts like a record without "appid".
AppRecord record(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

/// Puts one file into each of the given sub-trees of the viewer's entries directory.
bool populate(const QStringList &subTrees)
{
    // The file lies one directory down, so a link shows both that the sub-tree was chosen and that
    // its inner path was kept: "icons" becomes entries/icons/sub/file. The first failure ends the
    // loop and leaves the earlier files in place.
    for (const QString &subTree : subTrees)
        if (!writeFile(kEntries + subTree + QStringLiteral("/sub/file"), "x"))
            return false;
    return true;
}

// Gives the expected line for a file made by populate. linkLine("/usr/share/mime", "mime") is
// "/usr/share/mime/sub/file -> /opt/apps/viewer/entries/mime/sub/file".
QString linkLine(const QString &target, const QString &subTree)
{
    return target + QStringLiteral("/sub/file -> ") + kEntries + subTree +
           QStringLiteral("/sub/file");
}

/// What stands at the entries directory's "plugins".
enum class Plugins { Directory, LinkToADirectory, RegularFile, DanglingLink, Absent };

} // namespace

// Needed so that the enum can travel in a test data column.
Q_DECLARE_METATYPE(Plugins)

// Applies the link plan in the private system, with a stand-in compiler on this process's PATH.
class LinkPlanTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void everyRuleLinksIntoItsOwnTarget()
    {
        // The first fifteen sub-trees each have one line in the expected list. The last five must
        // leave no trace; "dbus-1" and "polkit-1" are names from the target side, whose sources
        // are called "services" and "polkit".
        QVERIFY(populate({"autostart", "applications", "icons", "mime", "glib-2.0", "services",
                          "GConf", "help", "locale", "fcitx", "polkit", "fonts/conf", "fonts/files",
                          "plugins/fcitx", "plugins/browser",
                          // named by no rule
                          "dbus-1", "polkit-1", "other", "fonts/other", "plugins/other"}));
        // A file directly in the entries directory belongs to no sub-tree, so it gets no link.
        QVERIFY(writeFile(kEntries + QStringLiteral("top-level-file"), "x"));
        MessageCapture capture;
        exposeApplication(record(R"({"appid": "viewer", "permissions": {"autostart": true}})"));
        QVERIFY(capture.messages().isEmpty());
        // The lines are sorted by place in code unit order, which puts "GConf" before
        // "applications". A new rule's line has to be inserted at its sorted position.
        QCOMPARE(
            linksWrittenToSystem(),
            QStringList(
                {linkLine("/etc/fonts/conf.d", "fonts/conf"),
                 linkLine("/etc/xdg/autostart", "autostart"),
                 linkLine("/usr/lib/mozilla/plugins", "plugins/browser"),
                 linkLine("/usr/lib/x86_64-linux-gnu/fcitx", "plugins/fcitx"),
                 linkLine("/usr/share/GConf", "GConf"),
                 linkLine("/usr/share/applications", "applications"),
                 linkLine("/usr/share/dbus-1/services", "services"),
                 linkLine("/usr/share/fcitx", "fcitx"), linkLine("/usr/share/fonts", "fonts/files"),
                 linkLine("/usr/share/glib-2.0", "glib-2.0"), linkLine("/usr/share/help", "help"),
                 linkLine("/usr/share/icons", "icons"), linkLine("/usr/share/locale", "locale"),
                 linkLine("/usr/share/mime", "mime"), linkLine("/usr/share/polkit-1", "polkit")}));
        // Asked once for the record, although two plug-in sub-trees are present.
        QCOMPARE(stubs().commandLines(), QStringList{"gcc -dumpmachine"});
    }

    void rejectedIdentifierExaminesNothing_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("number") << QByteArray(R"({"appid": 7})");
        QTest::newRow("true") << QByteArray(R"({"appid": true})");
        QTest::newRow("null") << QByteArray(R"({"appid": null})");
        QTest::newRow("empty") << QByteArray(R"({"appid": ""})");
        QTest::newRow("dot") << QByteArray(R"({"appid": "."})");
        QTest::newRow("dot dot") << QByteArray(R"({"appid": ".."})");
        QTest::newRow("slash") << QByteArray(R"({"appid": "viewer/nested"})");
        QTest::newRow("leading slash") << QByteArray(R"({"appid": "/opt/apps/viewer"})");
        QTest::newRow("NUL") << QByteArray(R"({"appid": "viewer\u0000"})");
    }
    void rejectedIdentifierExaminesNothing()
    {
        // Pasted unchecked between /opt/apps/ and /entries, an empty identifier or "." would reach
        // /opt/apps/entries, ".." would reach /opt/entries, and one cut at its NUL would reach the
        // viewer's own directory. Each of these gets files that would be linked.
        QFETCH(QByteArray, json);
        // Entries directories that each rejected identifier would reach if it were used.
        for (const char *entries :
             {"/opt/apps/entries", "/opt/entries", "/opt/apps/viewer/nested/entries",
              "/opt/apps/viewer/entries", "/opt/apps//opt/apps/viewer/entries"})
            for (const char *subTree : {"/applications/a.desktop", "/plugins/browser/b.so"})
                QVERIFY(writeFile(QString::fromLatin1(entries) + QLatin1String(subTree), "x"));
        MessageCapture capture;
        exposeApplication(record(json));
        QVERIFY(capture.messages().isEmpty());
        QCOMPARE(linksWrittenToSystem(), QStringList());
        // The prepared directories contain "plugins", which would bring the compiler in, so an
        // empty list shows that the record was dropped before that point.
        QCOMPARE(stubs().commandLines(), QStringList());
    }

    void identifierIsUsedExactlyAsWritten()
    {
        // The spaces and the capital are part of the directory's name. The second file lies where
        // a trimmed and lower-cased identifier would lead, so its link would give such a change
        // away.
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/ Viewer /entries/applications/v.desktop"), "x"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/lower.desktop"), "x"));
        exposeApplication(record(R"({"appid": " Viewer "})"));
        QCOMPARE(linksWrittenToSystem(),
                 QStringList{"/usr/share/applications/v.desktop -> /opt/apps/ Viewer "
                             "/entries/applications/v.desktop"});
    }

    // Which values grant the permission is app_record_test's table; here only that it gates.
    void autostartPermissionGatesTheAutostartRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("linked");
        QTest::newRow("granted")
            << QByteArray(R"({"appid": "viewer", "permissions": {"autostart": true}})") << true;
        QTest::newRow("refused")
            << QByteArray(R"({"appid": "viewer", "permissions": {"autostart": false}})") << false;
    }
    void autostartPermissionGatesTheAutostartRule()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, linked);
        // The directory is there in both rows, which leaves the permission as the only difference.
        QVERIFY(populate({"autostart"}));
        exposeApplication(record(json));
        QCOMPARE(linksWrittenToSystem(),
                 linked ? QStringList{linkLine("/etc/xdg/autostart", "autostart")} : QStringList());
    }

    void autostartGrantedWithoutDirectoryLinksNothing()
    {
        // Only another sub-tree exists. The granted permission must then cause neither a link nor
        // a message, and the remaining rules still apply.
        QVERIFY(populate({"applications"}));
        MessageCapture capture;
        exposeApplication(record(R"({"appid": "viewer", "permissions": {"autostart": true}})"));
        QVERIFY(capture.messages().isEmpty());
        QCOMPARE(linksWrittenToSystem(),
                 QStringList{linkLine("/usr/share/applications", "applications")});
    }

    void pluginsDirectoryDecidesTheCompilerAndTheLastTwoRules_data()
    {
        QTest::addColumn<Plugins>("kind");
        QTest::addColumn<bool>("present");
        QTest::newRow("directory") << Plugins::Directory << true;
        QTest::newRow("link to a directory") << Plugins::LinkToADirectory << true;
        QTest::newRow("regular file") << Plugins::RegularFile << false;
        QTest::newRow("dangling link") << Plugins::DanglingLink << false;
        QTest::newRow("absent") << Plugins::Absent << false;
    }
    // Shows that "plugins" counts as present when it is a directory or leads to one. That alone
    // decides whether the compiler is called, while the icons rule works in every row.
    void pluginsDirectoryDecidesTheCompilerAndTheLastTwoRules()
    {
        QFETCH(Plugins, kind);
        QFETCH(bool, present);
        const QString plugins = kEntries + QStringLiteral("plugins");
        // Written for every row, though just the link to a directory leads there.
        QVERIFY(writeFile(QStringLiteral("/opt/shared-plugins/browser/sub/file"), "x"));
        QVERIFY(populate({"icons"}));
        switch (kind) {
        case Plugins::Directory:
            QVERIFY(writeFile(plugins + QStringLiteral("/browser/sub/file"), "x"));
            break;
        case Plugins::LinkToADirectory:
            QVERIFY(QFile::link(QStringLiteral("/opt/shared-plugins"), plugins));
            break;
        case Plugins::RegularFile:
            QVERIFY(writeFile(plugins, "x"));
            break;
        case Plugins::DanglingLink:
            QVERIFY(QFile::link(QStringLiteral("/opt/none"), plugins));
            break;
        case Plugins::Absent:
            break;
        }

        exposeApplication(record(R"({"appid": "viewer"})"));

        QStringList expected{linkLine("/usr/share/icons", "icons")};
        // Put in front because /usr/lib/mozilla sorts before /usr/share/icons. The line is the
        // same for a real directory and for a link to one: the content keeps the path through
        // entries/plugins and does not name /opt/shared-plugins.
        if (present)
            expected.prepend(linkLine("/usr/lib/mozilla/plugins", "plugins/browser"));
        QCOMPARE(linksWrittenToSystem(), expected);
        QCOMPARE(stubs().commandLines(), present ? QStringList{"gcc -dumpmachine"} : QStringList());
    }

    void emptyPluginsDirectoryStillAsksTheCompiler()
    {
        // The directory holds no sub-tree that a rule names, so the compiler is asked even though
        // no link can follow from the answer.
        QVERIFY(QDir().mkpath(kEntries + QStringLiteral("plugins/unnamed")));
        exposeApplication(record(R"({"appid": "viewer"})"));
        QCOMPARE(stubs().commandLines(), QStringList{"gcc -dumpmachine"});
        QCOMPARE(linksWrittenToSystem(), QStringList());
    }

    void tripletFormsTheInputMethodTarget_data()
    {
        QTest::addColumn<bool>("compilerThere");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("target");
        QTest::newRow("ordinary") << true << QByteArray("aarch64-linux-gnu\n")
                                  << QStringLiteral("/usr/lib/aarch64-linux-gnu/fcitx");
        // Without an answer, the multiarch directory this program was built for.
        QTest::newRow("nothing printed")
            << true << QByteArray() << QStringLiteral("/usr/lib/") + buildMultiarch() + "/fcitx";
        // The explicit length keeps the NUL and what follows: 14 characters, the NUL and 4 more
        // make 19. Without it the array would end at the NUL, and the row would no longer test the
        // cut.
        QTest::newRow("cut at NUL") << true << QByteArray("i386-linux-gnu\0junk", 19)
                                    << QStringLiteral("/usr/lib/i386-linux-gnu/fcitx");
        QTest::newRow("no compiler")
            << false << QByteArray() << QStringLiteral("/usr/lib/") + buildMultiarch() + "/fcitx";
    }
    // The target is /usr/lib/, the triplet and /fcitx. The line break that ends the compiler's
    // output must not get into the path, and a missing compiler has the same result as one that
    // prints nothing.
    void tripletFormsTheInputMethodTarget()
    {
        QFETCH(bool, compilerThere);
        QFETCH(QByteArray, output);
        QFETCH(QString, target);
        if (compilerThere)
            stubs().setCompilerOutput(output);
        else
            stubs().removeTool(QStringLiteral("gcc"));
        QVERIFY(populate({"plugins/fcitx"}));
        exposeApplication(record(R"({"appid": "viewer"})"));
        QCOMPARE(linksWrittenToSystem(), QStringList{linkLine(target, "plugins/fcitx")});
    }

    // The compiler changes between two runs (installed, removed, another one), then the
    // application goes: no link is left in any plug-in directory a run linked into.
    void compilerChangeLeavesNoDeadPlugin_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("compiler removed") << QByteArray("riscv64-linux-gnu\n") << QByteArray();
        QTest::newRow("compiler installed") << QByteArray() << QByteArray("riscv64-linux-gnu\n");
        QTest::newRow("another compiler")
            << QByteArray("aarch64-linux-gnu\n") << QByteArray("riscv64-linux-gnu\n");
    }
    void compilerChangeLeavesNoDeadPlugin()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // Whole runs find their applications by themselves, so the viewer has to be installed
        // here, where the other tests hand a record over directly.
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(populate({"plugins/fcitx"}));
        // Empty output stands for an absent compiler, which makes the run fall back on the
        // directory for buildMultiarch().
        stubs().setCompilerOutput(before);
        QCOMPARE(stubs().runProgram().exitCode, 0);
        stubs().setCompilerOutput(after);
        QCOMPARE(stubs().runProgram().exitCode, 0);
        // The plan of the second run has the plug-in under its directory only: the other goes.
        QCOMPARE(linksWrittenToSystem().size(), 1);
        // With the application gone, a link left by either earlier run would be dead, so the third
        // run has to clear whatever remains.
        QVERIFY(QDir(QStringLiteral("/opt/apps/viewer")).removeRecursively());
        QCOMPARE(stubs().runProgram().exitCode, 0);
        QCOMPARE(linksWrittenToSystem(), QStringList());
        // Nor the directories made for them, under either.
        QCOMPARE(QDir(QStringLiteral("/usr/lib/riscv64-linux-gnu/fcitx"))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void missingEntriesDirectoryDoesNothing()
    {
        // The application's directory exists but has no entries below it. That is an ordinary
        // state: no message, no link and no compiler call.
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/viewer")));
        MessageCapture capture;
        exposeApplication(record(R"({"appid": "viewer", "permissions": {"autostart": true}})"));
        QVERIFY(capture.messages().isEmpty());
        QCOMPARE(linksWrittenToSystem(), QStringList());
        QCOMPARE(stubs().commandLines(), QStringList());
    }

    void eachRecordAsksTheCompilerAfresh()
    {
        QVERIFY(populate({"plugins/browser"}));
        for (int i = 0; i < 3; ++i)
            exposeApplication(record(R"({"appid": "viewer"})"));
        // Three records give three calls, so an answer is not kept from one record to the next,
        // and a change of compiler takes effect at once.
        QCOMPARE(stubs().commandLines().size(), 3);
    }
};

QTEST_GUILESS_MAIN(LinkPlanTest)
#include "link_plan_test.moc"
