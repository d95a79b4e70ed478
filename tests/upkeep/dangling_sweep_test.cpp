/*
 * Plants links in the private system, calls sweepAllDanglingLinks(), and checks both which paths
 * are left and which commands were logged. Qt Test runs each _data() function first and then its
 * namesake once per row, so the tables hold the cases and the bodies only act on them. Stub
 * settings such as the compiler's output and the links themselves must be in place before the
 * sweep, because one sweep asks for the triplet and acts on the answer. The command checks rely on
 * a fixed order: the gcc question comes first, then fourteen sweeps, with the multiarch fcitx
 * directory at index 10.
 */
#include "mirroring.h"
#include "system/host_triplet.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <unistd.h>

namespace
{

// Whether anything stands at `path`, a dangling link included.
bool exists(const QString &path)
{
    // QFileInfo::exists() follows links and returns false for a dangling one, which would make a
    // link that the sweep left look deleted. isSymLink() looks at the link itself.
    return QFileInfo(path).isSymLink() || QFileInfo::exists(path);
}

/// What a link of the program's at `path` holds for the removed application "removed": its entry
/// at the place the link plan maps it to; outside the plan's targets, a path into it all the same.
QString ownContentFor(const QString &path)
{
    // No target here is a prefix of another, so the first match is the only one and the order is
    // free. The fcitx entry names one fixed triplet, the same that the first test expects in the
    // sweep's commands.
    static const QList<QPair<QString, QString>> kTargets{
        {"/usr/share/applications", "applications"},
        {"/usr/share/icons", "icons"},
        {"/usr/share/mime", "mime"},
        {"/usr/share/help", "help"},
        {"/usr/share/polkit-1", "polkit"},
        {"/usr/share/GConf", "GConf"},
        {"/etc/fonts/conf.d", "fonts/conf"},
        {"/usr/lib/x86_64-linux-gnu/fcitx", "plugins/fcitx"},
        {"/usr/lib/mozilla/plugins", "plugins/browser"}};
    // The added slash makes the match end at a whole path component, and mid() keeps that slash in
    // what follows. For example, /etc/fonts/conf.d/99-gone.conf becomes
    // /opt/apps/removed/entries/fonts/conf/99-gone.conf.
    for (const auto &target : kTargets)
        if (path.startsWith(target.first + QLatin1Char('/')))
            return QStringLiteral("/opt/apps/removed/entries/") + target.second +
                   path.mid(target.first.size());
    // Reached for a path such as /usr/share/doc/gone, which lies below none of the targets.
    return QStringLiteral("/opt/apps/removed/entries/file");
}

} // namespace

// Sweeps the private system with the real "find", through the logging shell.
class DanglingSweepTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Compares the whole command log, so an extra, missing or reordered command fails. The other
    // tests that read index 10 depend on this order.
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
            expected.append(expectedSweepCommand(QLatin1String(dir)));
        QCOMPARE(stubs().commandLines(), expected);
    }

    // Which links one sweep deletes: dangling ones of this program's (of its shape) in swept trees,
    // and nothing else; a package's link that dangles until another package comes stays.
    void deletesExactlyTheDanglingLinksOfSweptTrees_data()
    {
        // `dangling` only picks the default content for a row that gives none. A row with its own
        // content states there what the link holds, and `dangling` then just describes it.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("content"); // when not into /opt/apps
        QTest::newRow("deep under icons")
            << "/usr/share/icons/hicolor/48x48/apps/gone.png" << true << true << QString();
        QTest::newRow("live beside it")
            << "/usr/share/icons/hicolor/48x48/apps/live.png" << false << false << QString();
        QTest::newRow("a package's desktop link, waiting for another package")
            << "/usr/share/applications/compat-tool.desktop" << true << false
            << "/usr/share/other-package/tool.desktop";
        QTest::newRow("a package's conf.d link to a snippet not installed")
            << "/etc/fonts/conf.d/10-snippet.conf" << true << false
            << "../conf.avail/10-snippet.conf";
        // From /usr/share/icons, three steps up reach /, so this link does lead into /opt/apps. It
        // stays because its content is relative, not because of where it leads.
        QTest::newRow("relative, into /opt/apps") // never made so: another's
            << "/usr/share/icons/rel.png" << true << false
            << "../../../opt/apps/removed/entries/file";
        QTest::newRow("into /opt/apps, not of the program's shape") // an administrator's
            << "/usr/share/icons/hicolor/48x48/apps/by-hand.png" << true << false
            << "/opt/apps/removed/entries/file";
        // /opt/appsx begins with the characters of /opt/apps, so a comparison that did not end at
        // a slash would take this link for the program's.
        QTest::newRow("/opt/apps as a prefix of another name")
            << "/usr/share/icons/appsx.png" << true << false << "/opt/appsx/removed/file";
        // Fails if the path is split at its blanks anywhere on its way through the sweep.
        QTest::newRow("blanks in its name")
            << "/usr/share/help/C/my app/index page" << true << true << QString();
        QTest::newRow("mime packages")
            << "/usr/share/mime/packages/gone.xml" << true << true << QString();
        // The content here is what the plan maps this path to, so only the place spares the link:
        // the sweep covers mime/packages, not mime itself. The rows for polkit rules and GConf
        // work the same way.
        QTest::newRow("directly in mime")
            << "/usr/share/mime/gone.xml" << true << false << QString();
        QTest::newRow("other mime sub-directory")
            << "/usr/share/mime/application/gone.xml" << true << false << QString();
        QTest::newRow("polkit actions")
            << "/usr/share/polkit-1/actions/gone.policy" << true << true << QString();
        QTest::newRow("polkit rules")
            << "/usr/share/polkit-1/rules.d/gone.rules" << true << false << QString();
        QTest::newRow("GConf") << "/usr/share/GConf/gsettings/gone.convert" << true << false
                               << QString();
        QTest::newRow("fonts conf.d")
            << "/etc/fonts/conf.d/99-gone.conf" << true << true << QString();
        QTest::newRow("multiarch fcitx")
            << "/usr/lib/x86_64-linux-gnu/fcitx/gone.so" << true << true << QString();
        QTest::newRow("browser plug-ins")
            << "/usr/lib/mozilla/plugins/gone.so" << true << true << QString();
        QTest::newRow("not swept at all") << "/usr/share/doc/gone" << true << false << QString();
    }
    void deletesExactlyTheDanglingLinksOfSweptTrees()
    {
        QFETCH(QString, path);
        QFETCH(bool, dangling);
        QFETCH(bool, deleted);
        QFETCH(QString, content);
        // The live target. No application "removed" is ever written, so a link into its directory
        // dangles.
        QVERIFY(writeFile(QStringLiteral("/opt/apps/viewer/entries/file"), "x"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (content.isEmpty())
            content =
                dangling ? ownContentFor(path) : QStringLiteral("/opt/apps/viewer/entries/file");
        // symlink() stores the content exactly as the row gives it, which matters for the relative
        // rows.
        QVERIFY(::symlink(content.toUtf8().constData(), path.toUtf8().constData()) == 0);
        sweepAllDanglingLinks();
        QCOMPARE(!exists(path), deleted);
        QVERIFY(QFileInfo::exists(QFileInfo(path).path())); // its directory stays
    }

    // The sweep may not follow a link to a directory: through dir-link, the dangling link in
    // /opt/unswept would appear to lie below /usr/share/icons.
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

    // Whatever the compiler says today, the dead links of this program's go from every plug-in
    // directory an earlier run may have linked into; without an answer, the build's is used.
    void everyPluginDirectoryIsSwept_data()
    {
        QTest::addColumn<QByteArray>("compilerOutput");
        QTest::addColumn<QString>("current");
        const QString build = buildMultiarch();
        QTest::newRow("no compiler answer") << QByteArray() << build;
        // Used as it is, this answer would give /usr/lib/../../etc/fcitx, which is /etc/fcitx. It
        // is not a single path component, so the build's triplet takes its place.
        QTest::newRow("a path for an answer") << QByteArray("../../etc\n") << build;
        QTest::newRow("another triplet")
            << QByteArray("riscv64-linux-gnu\n") << QStringLiteral("riscv64-linux-gnu");
    }
    void everyPluginDirectoryIsSwept()
    {
        QFETCH(QByteArray, compilerOutput);
        QFETCH(QString, current);
        QVERIFY(!buildMultiarch().isEmpty()); // a Debian build knows it
        stubs().setCompilerOutput(compilerOutput);
        // One directory without a triplet, one of another architecture and the build's own. They
        // get a dead link whatever the compiler answers.
        const QStringList dead{QStringLiteral("/usr/lib/fcitx/gone.so"),
                               QStringLiteral("/usr/lib/aarch64-linux-gnu/fcitx/gone.so"),
                               QStringLiteral("/usr/lib/") + buildMultiarch() +
                                   QStringLiteral("/fcitx/gone.so")};
        for (const QString &link : dead) {
            QVERIFY(QDir().mkpath(QFileInfo(link).path()));
            QVERIFY(QFile::link(QStringLiteral("/opt/apps/removed/entries/plugins/fcitx/gone.so"),
                                link));
        }
        // Dangling and in a swept directory, but not into /opt/apps, so it must outlive the links
        // beside it.
        QVERIFY(QFile::link(QStringLiteral("/usr/lib/nothing"),
                            QStringLiteral("/usr/lib/fcitx/package.so")));
        sweepAllDanglingLinks();
        for (const QString &link : dead)
            QVERIFY2(!exists(link), qPrintable(link));
        QVERIFY(exists(QStringLiteral("/usr/lib/fcitx/package.so")));
        // dpkg is asked once, whether a package ships the unmarked links before they go.
        QStringList commands = stubs().commandLines();
        // removeAll() returns how many entries it took out, which proves the single question. It
        // also leaves just the gcc question and the sweeps, so the index and the size below hold.
        QCOMPARE(commands.removeAll(QStringLiteral(
                     "dpkg-query -W -f '${db:Status-Status}\\n${db-fsys:Files}'")),
                 1);
        // value() gives an empty string if the log is too short, so the comparison fails instead
        // of the program aborting.
        QCOMPARE(commands.value(10), expectedSweepCommand(QStringLiteral("/usr/lib/") + current +
                                                          QStringLiteral("/fcitx")));
        // Each directory once: the current one is not swept again among the others.
        QCOMPARE(commands.size(), 15 + dead.size() - (current == buildMultiarch() ? 1 : 0));
    }

    // The compiler's output becomes part of a shell command. An odd answer that is one path
    // component is used but quoted; one with a slash is dropped for the build's triplet.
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
        // The slash in /opt/injected makes this more than one path component, so the expected
        // directory is the build's and needs no quotes.
        QTest::newRow("separator and a path")
            << QByteArray("x;touch /opt/injected;\n") << "/usr/lib/" + buildMultiarch() + "/fcitx";
        QTest::newRow("blank") << QByteArray("x86 64\n") << "'/usr/lib/x86 64/fcitx'";
        // Inside single quotes the shell has no escape for a quote, so the quoting closes, adds \'
        // and opens again: x'y becomes 'x'\''y'.
        QTest::newRow("quote") << QByteArray("x'y\n") << "'/usr/lib/x'\\''y/fcitx'";
        // Not one path component: no way out of /usr/lib.
        QTest::newRow("climbs out")
            << QByteArray("../../etc\n") << "/usr/lib/" + buildMultiarch() + "/fcitx";
    }
    void tripletCannotChangeWhatTheShellRuns()
    {
        QFETCH(QByteArray, triplet);
        QFETCH(QString, directory);
        stubs().setTool(QStringLiteral("touch"), "exit 0"); // an injected command would show here
        stubs().setCompilerOutput(triplet);
        sweepAllDanglingLinks();
        const QStringList commands = stubs().commandLines();
        // The gcc question and fourteen sweeps. An injected command logged as a line of its own
        // would raise the count, and at() below needs the size checked first.
        QCOMPARE(commands.size(), 15);
        QCOMPARE(commands.at(10), expectedSweepCommand(directory));
        QCOMPARE(stubs().toolCalls(), QStringList()); // touch never ran
        // Covers a touch that ran without going through the stub, for the row that names this
        // path.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/opt/injected")));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The class is declared in a
// .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(DanglingSweepTest)
#include "dangling_sweep_test.moc"
