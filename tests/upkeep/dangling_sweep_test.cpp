#include "system_test_case.h"
#include "mirroring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace
{

bool exists(const QString &path)
{
    return QFileInfo(path).isSymLink() || QFileInfo::exists(path);
}

} // namespace

// Sweeps the private system with the real "find", through the logging shell.
class DanglingSweepTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void asksTheTripletOnceThenSweepsInOrder()
    {
        sweepAllDanglingLinks();
        QStringList expected{"gcc -dumpmachine"};
        for (const char *dir :
             {"/usr/share/applications", "/usr/share/icons", "/usr/share/mime/packages",
              "/usr/share/glib-2.0", "/usr/share/dbus-1/services", "/etc/xdg/autostart",
              "/usr/share/fcitx", "/usr/share/help", "/usr/share/locale",
              "/usr/lib/x86_64-linux-gnu/fcitx", "/usr/lib/mozilla/plugins",
              "/usr/share/polkit-1/actions", "/usr/share/fonts", "/etc/fonts/conf.d"})
            expected.append(QStringLiteral("find ") + QLatin1String(dir) +
                            QStringLiteral(" -xtype l -delete"));
        QCOMPARE(stubs().commandLines(), expected);
    }

    // Which links one sweep deletes: dangling ones in swept trees, and nothing else.
    void deletesExactlyTheDanglingLinksOfSweptTrees_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deep under icons")
            << "/usr/share/icons/hicolor/48x48/apps/gone.png" << true << true;
        QTest::newRow("live beside it")
            << "/usr/share/icons/hicolor/48x48/apps/live.png" << false << false;
        QTest::newRow("never pointed into /opt/apps")
            << "/usr/share/applications/by-hand.desktop" << true << true;
        QTest::newRow("blanks in its name")
            << "/usr/share/help/C/my app/index page" << true << true;
        QTest::newRow("mime packages") << "/usr/share/mime/packages/gone.xml" << true << true;
        QTest::newRow("directly in mime") << "/usr/share/mime/gone.xml" << true << false;
        QTest::newRow("other mime sub-directory")
            << "/usr/share/mime/application/gone.xml" << true << false;
        QTest::newRow("polkit actions")
            << "/usr/share/polkit-1/actions/gone.policy" << true << true;
        QTest::newRow("polkit rules") << "/usr/share/polkit-1/rules.d/gone.rules" << true << false;
        QTest::newRow("GConf") << "/usr/share/GConf/gsettings/gone.convert" << true << false;
        QTest::newRow("fonts conf.d") << "/etc/fonts/conf.d/99-gone.conf" << true << true;
        QTest::newRow("multiarch fcitx")
            << "/usr/lib/x86_64-linux-gnu/fcitx/gone.so" << true << true;
        QTest::newRow("browser plug-ins") << "/usr/lib/mozilla/plugins/gone.so" << true << true;
        QTest::newRow("not swept at all") << "/usr/share/doc/gone" << true << false;
    }
    void deletesExactlyTheDanglingLinksOfSweptTrees()
    {
        QFETCH(QString, path);
        QFETCH(bool, dangling);
        QFETCH(bool, deleted);
        QVERIFY(writeFile(QStringLiteral("/opt/apps/viewer/entries/file"), "x"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(QFile::link(dangling ? QStringLiteral("/opt/apps/removed/entries/file")
                                     : QStringLiteral("/opt/apps/viewer/entries/file"),
                            path));
        sweepAllDanglingLinks();
        QCOMPARE(!exists(path), deleted);
        QVERIFY(QFileInfo::exists(QFileInfo(path).path())); // its directory stays
    }

    void keepsFilesDirectoriesAndWhatLinksToDirectoriesHold()
    {
        QVERIFY(writeFile(QStringLiteral("/usr/share/icons/mytheme/index.theme"), "x"));
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/icons/mytheme/empty")));
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/unswept")));
        QVERIFY(
            QFile::link(QStringLiteral("/opt/nothing"), QStringLiteral("/opt/unswept/dangling")));
        QVERIFY(QFile::link(QStringLiteral("/opt/unswept"),
                            QStringLiteral("/usr/share/icons/dir-link")));
        sweepAllDanglingLinks();
        QVERIFY(QFileInfo::exists(QStringLiteral("/usr/share/icons/mytheme/index.theme")));
        QVERIFY(QFileInfo(QStringLiteral("/usr/share/icons/mytheme/empty")).isDir());
        QVERIFY(QFileInfo(QStringLiteral("/usr/share/icons/dir-link")).isSymLink());
        QVERIFY(QFileInfo(QStringLiteral("/opt/unswept/dangling")).isSymLink());
    }

    void emptyTripletSweepsTheSharedLibraryDirectory()
    {
        stubs().setCompilerOutput({});
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/lib/fcitx")));
        QVERIFY(
            QFile::link(QStringLiteral("/opt/nothing"), QStringLiteral("/usr/lib/fcitx/gone.so")));
        sweepAllDanglingLinks();
        QVERIFY(!exists(QStringLiteral("/usr/lib/fcitx/gone.so")));
        QVERIFY(stubs().commandLines().contains(
            QStringLiteral("find /usr/lib//fcitx -xtype l -delete")));
    }

    void tripletCannotChangeWhatTheShellRuns_data()
    {
        QTest::addColumn<QByteArray>("triplet");
        QTest::addColumn<QString>("directory");
        QTest::newRow("command separator")
            << QByteArray("x86_64;touch injected;\n") << "'/usr/lib/x86_64;touch injected;/fcitx'";
        QTest::newRow("command substitution")
            << QByteArray("x$(touch injected)\n") << "'/usr/lib/x$(touch injected)/fcitx'";
        QTest::newRow("backquotes")
            << QByteArray("x`touch injected`\n") << "'/usr/lib/x`touch injected`/fcitx'";
        QTest::newRow("separator and a path")
            << QByteArray("x;touch /opt/injected;\n") << "/usr/lib//fcitx";
        QTest::newRow("blank") << QByteArray("x86 64\n") << "'/usr/lib/x86 64/fcitx'";
        QTest::newRow("quote") << QByteArray("x'y\n") << "'/usr/lib/x'\\''y/fcitx'";
        // Not one path component: no way out of /usr/lib.
        QTest::newRow("climbs out") << QByteArray("../../etc\n") << "/usr/lib//fcitx";
    }
    void tripletCannotChangeWhatTheShellRuns()
    {
        QFETCH(QByteArray, triplet);
        QFETCH(QString, directory);
        stubs().setTool(QStringLiteral("touch"), "exit 0"); // an injected command would show here
        stubs().setCompilerOutput(triplet);
        sweepAllDanglingLinks();
        const QStringList commands = stubs().commandLines();
        QCOMPARE(commands.size(), 15);
        QCOMPARE(commands.at(10),
                 QStringLiteral("find ") + directory + QStringLiteral(" -xtype l -delete"));
        QCOMPARE(stubs().toolCalls(), QStringList()); // touch never ran
        QVERIFY(!QFileInfo::exists(QStringLiteral("/opt/injected")));
    }
};

QTEST_GUILESS_MAIN(DanglingSweepTest)
#include "dangling_sweep_test.moc"
