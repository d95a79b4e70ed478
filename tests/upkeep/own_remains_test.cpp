#include "run_output.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <sys/xattr.h>

namespace
{

const QString kApp = QStringLiteral("/opt/apps/viewer");

/// What the viewer ships, below its entries directory: help in several languages, nested icon
/// sizes, fonts, polkit rules and actions, GConf files, MIME definitions inside and outside
/// "packages", translations and a schema.
const QStringList kShipped{
    "help/C/viewer/index.page",
    "help/de/viewer/index.page",
    "help/pt_BR/viewer/figures/main.png",
    "icons/hicolor/48x48/apps/viewer.png",
    "icons/hicolor/scalable/apps/viewer.svg",
    "icons/viewer-theme/index.theme",
    "icons/viewer-theme/48x48/apps/viewer.png",
    "fonts/files/truetype/viewer/Viewer.ttf",
    "fonts/conf/60-viewer.conf",
    "polkit/rules.d/50-viewer.rules",
    "polkit/actions/org.example.viewer.policy",
    "GConf/gsettings/viewer.convert",
    "mime/packages/viewer.xml",
    "mime/application/x-viewer.xml",
    "locale/de/LC_MESSAGES/viewer.mo",
    "glib-2.0/schemas/org.example.viewer.gschema.xml",
    "applications/viewer.desktop",
};

/// Every path under /usr and /etc with its type and, for a link, its content: the system as a
/// reader sees it, whatever layer of the sandbox holds it.
QStringList pathsUnderUsrAndEtc()
{
    QProcess find;
    find.start(QStringLiteral("find"), {QStringLiteral("/usr"), QStringLiteral("/etc"),
                                        QStringLiteral("-printf"), QStringLiteral("%p %y %l\\n")});
    if (!find.waitForFinished(120000))
        return {QStringLiteral("<find did not finish>")};
    QStringList lines = QString::fromUtf8(find.readAllStandardOutput()).split(QLatin1Char('\n'));
    lines.sort();
    return lines;
}

bool installViewer()
{
    if (!installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"))
        return false;
    for (const QString &file : kShipped)
        if (!writeFile(kApp + QStringLiteral("/entries/") + file, "x"))
            return false;
    return true;
}

/// The target directories exist, as packages provide them on a desktop system: the program
/// makes a missing one, but never removes one it did not make.
bool makeTargetDirectories()
{
    for (const QString &dir : expectedTargetDirectories())
        if (!QDir().mkpath(dir))
            return false;
    return true;
}

/// The empty directories that the run on `stubs` told it removed, sorted.
QStringList directoriesRemoved(const CommandStubs &stubs)
{
    QStringList removed;
    for (const QString &line :
         stubs.logLines().filter(QStringLiteral("entrylinker: removed the empty directory ")))
        removed.append(line.section(QLatin1Char(' '), 5));
    removed.sort();
    return removed;
}

bool hasMark(const QString &dir)
{
    return ::getxattr(QFile::encodeName(dir).constData(), "trusted.entrylinker", nullptr, 0) >= 0;
}

/// Every directory below /usr and /etc that carries the program's mark, sorted.
QStringList markedDirectories()
{
    QProcess find;
    find.start(QStringLiteral("find"),
               {QStringLiteral("/usr"), QStringLiteral("/etc"), QStringLiteral("-type"),
                QStringLiteral("d"), QStringLiteral("-print0")});
    if (!find.waitForFinished(120000))
        return {QStringLiteral("<find did not finish>")};
    QStringList marked;
    for (const QByteArray &path : find.readAllStandardOutput().split('\0'))
        if (!path.isEmpty() &&
            ::lgetxattr(path.constData(), "trusted.entrylinker", nullptr, 0) >= 0)
            marked.append(QString::fromUtf8(path));
    marked.sort();
    return marked;
}

/// The triplet the stand-in compiler gives in the cases below: no system has its directory.
const QByteArray kMadeUpTriplet = "testarch-linux-gnu\n";

/// What a system without the plug-in, help and input-method target directories needs made for
/// the viewer's links there: the target directories, those below them and those on the way to
/// them. Sorted.
const QStringList kMadeForTargets{
    "/usr/lib/mozilla",
    "/usr/lib/mozilla/plugins",
    "/usr/lib/testarch-linux-gnu",
    "/usr/lib/testarch-linux-gnu/fcitx",
    "/usr/share/fcitx",
    "/usr/share/fcitx/inputmethod",
    "/usr/share/help",
    "/usr/share/help/C",
    "/usr/share/help/C/viewer",
};

/// `list` without `left`.
QStringList without(QStringList list, const QStringList &left)
{
    for (const QString &item : left)
        list.removeAll(item);
    return list;
}

/// Gives `stubs` the made-up triplet and a dpkg-query that lists `packaged` alone, if anything.
void standInsFor(CommandStubs &stubs, const QString &packaged)
{
    stubs.setCompilerOutput(kMadeUpTriplet);
    stubs.setTool(QStringLiteral("dpkg-query"),
                  packaged.isEmpty() ? QByteArray("true") : "printf ' %s\\n' " + packaged.toUtf8());
}

/// How an application's links are taken away.
enum class Ending {
    UnlinkAll, ///< --unlink-all, with the application still there
    Removed,   ///< the application removed, then a run
};

/// Where a package may come to ship a directory the program made.
enum class PackagedCase {
    UnderMergedUsr,     ///< dpkg lists /lib/... for what is in /usr/lib/...
    BehindLinkedTarget, ///< the target directory is a link; dpkg lists the real path
    EntryTurnedFile,    ///< the entry that the directory was made for is a file now
};

} // namespace

Q_DECLARE_METATYPE(PackagedCase)
Q_DECLARE_METATYPE(Ending)

// An application that goes leaves nothing: no empty directory made for it, no dead link of its
// own, wherever it linked; what others made stays.
class OwnRemainsTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void installAndRemovalLeaveTheSystemAsItWas()
    {
        QVERIFY(makeTargetDirectories());
        // Someone else's dangling link where the sweep does not reach stays.
        QVERIFY(QFile::link(QStringLiteral("/usr/lib/gone/other.convert"),
                            QStringLiteral("/usr/share/GConf/other.convert")));
        const QStringList before = pathsUnderUsrAndEtc();

        QVERIFY(installViewer());
        CommandStubs install;
        QCOMPARE(install.runProgram().exitCode, 0);
        QCOMPARE(linkContent(QStringLiteral("/usr/share/help/pt_BR/viewer/figures/main.png")),
                 QByteArray("/opt/apps/viewer/entries/help/pt_BR/viewer/figures/main.png"));
        QVERIFY(hasMark(QStringLiteral("/usr/share/help/pt_BR/viewer/figures")));
        QVERIFY(!hasMark(QStringLiteral("/usr/share/help")));

        QVERIFY(QDir(kApp).removeRecursively());
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        const QStringList planned = outputLines(dryRun);
        // The sweep leaves these three out; the clearing takes them, not being in the plan. The
        // links elsewhere are the sweep's.
        for (const char *own : {"/usr/share/polkit-1/rules.d/50-viewer.rules",
                                "/usr/share/GConf/gsettings/viewer.convert",
                                "/usr/share/mime/application/x-viewer.xml"})
            QVERIFY2(planned.contains(QStringLiteral("remove ") + QLatin1String(own) +
                                      QStringLiteral(": its application is gone")),
                     qPrintable(planned.join(QLatin1Char('\n'))));
        const QStringList rmdirs = linesOf(planned, QStringLiteral("rmdir"));
        QVERIFY(rmdirs.contains(QStringLiteral("/usr/share/help/pt_BR/viewer/figures")));
        QVERIFY(rmdirs.contains(QStringLiteral("/usr/share/icons/viewer-theme")));
        QVERIFY2(planned.last().contains(
                     QStringLiteral("%1 empty directories to remove").arg(rmdirs.size())),
                 qPrintable(planned.last()));

        CommandStubs removal;
        removal.showOperatorLines();
        QCOMPARE(removal.runProgram().exitCode, 0);
        QCOMPARE(pathsUnderUsrAndEtc(), before);
        QCOMPARE(directoriesRemoved(removal), rmdirs);
        QVERIFY(removal.logLines()
                    .filter(QStringLiteral("entrylinker: summary: "))
                    .value(0)
                    .endsWith(QStringLiteral(", %1 empty directories removed").arg(rmdirs.size())));

        CommandStubs again;
        QCOMPARE(again.runProgram().exitCode, 0);
        QCOMPARE(pathsUnderUsrAndEtc(), before);
    }

    // --unlink-all, with the applications still there: every link of this program's and every
    // directory it made goes, wherever it linked (a plug-in directory of another triplet too);
    // everything else stays; the dry run names exactly what goes.
    void unlinkAllLeavesTheSystemAsItWas()
    {
        QVERIFY(makeTargetDirectories());
        // Others': a package's file, a package's dangling link, an administrator's live link and
        // an empty directory a package made.
        QVERIFY(writeFile(QStringLiteral("/usr/share/applications/package.desktop"), "p"));
        QVERIFY(QFile::link(QStringLiteral("/usr/share/other-package/tool.desktop"),
                            QStringLiteral("/usr/share/applications/compat-tool.desktop")));
        QVERIFY(QFile::link(QStringLiteral("/usr/share/applications/package.desktop"),
                            QStringLiteral("/usr/share/applications/alias.desktop")));
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/help/eo/some-package")));
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/lib/aarch64-linux-gnu/fcitx")));
        // A link into /opt/apps outside the program's directories, and a careless package's
        // plug-in directory that is a link to where it is.
        const QString alternative = QStringLiteral("/etc/alternatives/viewer");
        QVERIFY(QDir().mkpath(QStringLiteral("/etc/alternatives")));
        QVERIFY(QFile::link(kApp + QStringLiteral("/entries/applications/viewer.desktop"),
                            alternative));
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/lib/careless")));
        QVERIFY(QFile::link(QStringLiteral("/etc"), QStringLiteral("/usr/lib/careless/fcitx")));
        const QStringList before = pathsUnderUsrAndEtc();

        QVERIFY(installViewer());
        CommandStubs install;
        QCOMPARE(install.runProgram().exitCode, 0);
        // A link an earlier run made under another compiler's triplet, and a dead one of ours.
        QVERIFY(QFile::link(kApp + QStringLiteral("/entries/plugins/fcitx/viewer.so"),
                            QStringLiteral("/usr/lib/aarch64-linux-gnu/fcitx/viewer.so")));
        QVERIFY(QFile::link(QStringLiteral("/opt/apps/gone/entries/GConf/gone.convert"),
                            QStringLiteral("/usr/share/GConf/gone.convert")));
        QVERIFY(hasMark(QStringLiteral("/usr/share/help/pt_BR/viewer/figures")));
        QStringList ours;
        QProcess find;
        find.start(QStringLiteral("find"),
                   {QStringLiteral("/usr"), QStringLiteral("/etc"), QStringLiteral("-lname"),
                    QStringLiteral("/opt/apps/*")});
        QVERIFY(find.waitForFinished(120000));
        ours = QString::fromUtf8(find.readAllStandardOutput()).split(QLatin1Char('\n'));
        ours.removeAll(QString());
        ours.removeAll(alternative);
        ours.sort();
        QCOMPARE(ours.size(), kShipped.size() + 2);

        const QStringList installed = pathsUnderUsrAndEtc();
        CommandStubs preview;
        const ProgramRun dryRun =
            preview.runProgram({QStringLiteral("--unlink-all"), QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        QCOMPARE(pathsUnderUsrAndEtc(), installed);
        const QStringList planned = outputLines(dryRun);
        QStringList unlinked = linesOf(planned, QStringLiteral("unlink"));
        unlinked.sort();
        QCOMPARE(unlinked, ours);
        QStringList rmdirs = linesOf(planned, QStringLiteral("rmdir"));
        rmdirs.sort();
        QVERIFY(rmdirs.contains(QStringLiteral("/usr/share/help/pt_BR/viewer/figures")));

        CommandStubs unlink;
        unlink.showOperatorLines();
        QCOMPARE(unlink.runProgram({QStringLiteral("--unlink-all")}).exitCode, 0);
        QCOMPARE(pathsUnderUsrAndEtc(), before);
        QCOMPARE(directoriesRemoved(unlink), rmdirs);
        QCOMPARE(unlink.logLines().filter(QStringLiteral("entrylinker: unlinked ")).size(),
                 ours.size());
        QVERIFY(unlink.commandLines().contains(QStringLiteral("update-desktop-database -q")));
        // Nothing is left to take away.
        CommandStubs again;
        QCOMPARE(
            again.runProgram({QStringLiteral("--unlink-all"), QStringLiteral("--check")}).exitCode,
            0);
    }

    // On a system without the plug-in, help and input-method target directories, a run marks
    // every directory it makes for its links, the target directories and those on the way to
    // them included, and nothing else. Once the links go, however they go, each of those that is
    // empty goes too, up to the first directory that was there; one that was there before, one
    // that a package ships and one that another application's link needs stay. The dry run names
    // the same removals first.
    void directoriesMadeForTargetsGoWithTheirLinks_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("existing"); // a target directory there before, or none
        QTest::addColumn<QString>("packaged"); // the one path a package ships, or none
        QTest::addColumn<bool>("keeper");      // another application's plug-in stays
        QTest::addColumn<QStringList>("removed");
        const QStringList mozilla{"/usr/lib/mozilla", "/usr/lib/mozilla/plugins"};
        QTest::newRow("unlink-all")
            << Ending::UnlinkAll << QString() << QString() << false << kMadeForTargets;
        QTest::newRow("removed, then a run")
            << Ending::Removed << QString() << QString() << false << kMadeForTargets;
        QTest::newRow("unlink-all, a package ships the plug-in directory")
            << Ending::UnlinkAll << QString() << QStringLiteral("/usr/lib/mozilla/plugins") << false
            << without(kMadeForTargets, mozilla);
        QTest::newRow("removed, a package ships the directory above it")
            << Ending::Removed << QString() << QStringLiteral("/usr/lib/mozilla") << false
            << without(kMadeForTargets, {"/usr/lib/mozilla"});
        QTest::newRow("removed, the help directory was there")
            << Ending::Removed << QStringLiteral("/usr/share/help") << QString() << false
            << without(kMadeForTargets, {"/usr/share/help"});
        QTest::newRow("removed, another application's plug-in stays")
            << Ending::Removed << QString() << QString() << true
            << without(kMadeForTargets, mozilla);
    }
    void directoriesMadeForTargetsGoWithTheirLinks()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, existing);
        QFETCH(QString, packaged);
        QFETCH(bool, keeper);
        QFETCH(QStringList, removed);
        for (const char *dir : {"/usr/lib/mozilla", "/usr/share/help", "/usr/share/fcitx"})
            QVERIFY(QDir(QLatin1String(dir)).removeRecursively());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/lib/testarch-linux-gnu")));
        if (!existing.isEmpty())
            QVERIFY(QDir().mkpath(existing));
        const QStringList before = pathsUnderUsrAndEtc();
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        for (const char *file : {"plugins/browser/libviewer.so", "plugins/fcitx/viewer-im.so",
                                 "help/C/viewer/index.page", "fcitx/inputmethod/viewer.conf"})
            QVERIFY(writeFile(kApp + QStringLiteral("/entries/") + QLatin1String(file), "x"));
        if (keeper)
            QVERIFY(
                installApp(QStringLiteral("keeper"), R"({"appid": "keeper"})") &&
                writeFile(QStringLiteral("/opt/apps/keeper/entries/plugins/browser/k.so"), "x"));

        CommandStubs install;
        standInsFor(install, packaged);
        QCOMPARE(install.runProgram().exitCode, 0);
        QCOMPARE(linkContent(QStringLiteral("/usr/lib/testarch-linux-gnu/fcitx/viewer-im.so")),
                 QByteArray("/opt/apps/viewer/entries/plugins/fcitx/viewer-im.so"));
        QCOMPARE(linkContent(QStringLiteral("/usr/lib/mozilla/plugins/libviewer.so")),
                 QByteArray("/opt/apps/viewer/entries/plugins/browser/libviewer.so"));
        const QStringList made = without(kMadeForTargets, {existing});
        QCOMPARE(markedDirectories(), made);
        // Holding links, they are needed: the next run takes none away.
        CommandStubs again;
        standInsFor(again, packaged);
        again.showOperatorLines();
        QCOMPARE(again.runProgram().exitCode, 0);
        QCOMPARE(directoriesRemoved(again), QStringList());
        QCOMPARE(markedDirectories(), made);

        if (ending == Ending::Removed)
            QVERIFY(QDir(kApp).removeRecursively());
        const QStringList arguments = ending == Ending::UnlinkAll
                                          ? QStringList{QStringLiteral("--unlink-all")}
                                          : QStringList();
        const QStringList linked = pathsUnderUsrAndEtc();
        CommandStubs preview;
        standInsFor(preview, packaged);
        const ProgramRun dryRun = preview.runProgram(arguments + QStringList{"--dry-run"});
        QCOMPARE(dryRun.exitCode, 0);
        QCOMPARE(pathsUnderUsrAndEtc(), linked);
        QCOMPARE(linesOf(outputLines(dryRun), QStringLiteral("rmdir")), removed);

        CommandStubs run;
        standInsFor(run, packaged);
        run.showOperatorLines();
        QCOMPARE(run.runProgram(arguments).exitCode, 0);
        QCOMPARE(directoriesRemoved(run), removed);
        const QStringList stays = without(made, removed);
        QCOMPARE(markedDirectories(), stays);
        // Everything that was there is there still; anything new lies in what stays.
        const QStringList after = pathsUnderUsrAndEtc();
        QSet<QString> gone(before.begin(), before.end());
        QSet<QString> added(after.begin(), after.end());
        const QSet<QString> both = QSet<QString>(gone).intersect(added);
        QCOMPARE(gone.subtract(both), QSet<QString>());
        for (const QString &line : added.subtract(both)) {
            const QString path = line.section(QLatin1Char(' '), 0, 0);
            QVERIFY2(std::any_of(stays.begin(), stays.end(),
                                 [&path](const QString &dir) {
                                     return path == dir || path.startsWith(dir + QLatin1Char('/'));
                                 }),
                     qPrintable(line));
        }
    }

    // A target directory taken away by a run that could not take its holder too (there a mount
    // point, as the service's writable trees are in its namespace) leaves that holder empty: the
    // next run, or --unlink-all, removes it by the same rule, and the dry run says so first. One
    // that holds something else stays.
    void holdersOfAGoneTargetGo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("fileBeside");
        QTest::addColumn<QStringList>("removed");
        const QStringList mozilla{"/usr/lib/mozilla"};
        QTest::newRow("a run") << QStringList() << false << mozilla;
        QTest::newRow("unlink-all") << QStringList{"--unlink-all"} << false << mozilla;
        QTest::newRow("unlink-all, another file beside the target")
            << QStringList{"--unlink-all"} << true << QStringList();
    }
    void holdersOfAGoneTargetGo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, fileBeside);
        QFETCH(QStringList, removed);
        const QString holder = QStringLiteral("/usr/lib/mozilla");
        QVERIFY(QDir(holder).removeRecursively());
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(writeFile(kApp + QStringLiteral("/entries/plugins/browser/libviewer.so"), "x"));
        CommandStubs install;
        standInsFor(install, QString());
        QCOMPARE(install.runProgram().exitCode, 0);
        QVERIFY(hasMark(holder) && hasMark(holder + QStringLiteral("/plugins")));

        QVERIFY(QDir(kApp).removeRecursively());
        QVERIFY(runMount({QStringLiteral("--bind"), holder, holder}));
        CommandStubs removal;
        standInsFor(removal, QString());
        removal.showOperatorLines();
        QCOMPARE(removal.runProgram().exitCode, 0);
        QCOMPARE(QProcess::execute(QStringLiteral("/bin/umount"), {holder}), 0);
        QCOMPARE(directoriesRemoved(removal), QStringList{holder + QStringLiteral("/plugins")});
        QVERIFY(QFileInfo(holder).isDir());
        if (fileBeside)
            QVERIFY(writeFile(holder + QStringLiteral("/other.ini"), "o"));

        const QStringList left = pathsUnderUsrAndEtc();
        CommandStubs preview;
        standInsFor(preview, QString());
        const ProgramRun dryRun = preview.runProgram(arguments + QStringList{"--dry-run"});
        QCOMPARE(dryRun.exitCode, 0);
        QCOMPARE(pathsUnderUsrAndEtc(), left);
        QCOMPARE(linesOf(outputLines(dryRun), QStringLiteral("rmdir")), removed);

        CommandStubs run;
        standInsFor(run, QString());
        run.showOperatorLines();
        QCOMPARE(run.runProgram(arguments).exitCode, 0);
        QCOMPARE(directoriesRemoved(run), removed);
        QCOMPARE(QFileInfo::exists(holder), removed.isEmpty());
    }

    void whatOthersMadeStays()
    {
        QVERIFY(makeTargetDirectories());
        const QString packages = QStringLiteral("/usr/share/help/eo/some-package");
        QVERIFY(QDir().mkpath(packages)); // a package's, empty
        QVERIFY(installViewer());
        CommandStubs install;
        QCOMPARE(install.runProgram().exitCode, 0);
        const QString added = QStringLiteral("/usr/share/help/de/viewer/added-by-hand.page");
        QVERIFY(writeFile(added, "an administrator's"));
        // A package that ships one of its directories since, and a mount point.
        const QString takenOver = QStringLiteral("/usr/share/icons/viewer-theme/48x48/apps");
        QFile status(QStringLiteral("/var/lib/dpkg/status"));
        QVERIFY(status.open(QIODevice::Append));
        QVERIFY(status.write("\nPackage: some-icons\nStatus: install ok installed\nVersion: 1\n"
                             "Architecture: all\nMaintainer: nobody <nobody@example.org>\n"
                             "Description: icons\n") > 0);
        status.close();
        QVERIFY(writeFile(QStringLiteral("/var/lib/dpkg/info/some-icons.list"),
                          "/.\n/usr\n/usr/share/icons/viewer-theme/48x48\n" + takenOver.toUtf8() +
                              "\n"));
        const QString mounted = QStringLiteral("/usr/share/help/pt_BR/viewer/figures");
        QVERIFY(runMount({QStringLiteral("--bind"), mounted, mounted}));

        QVERIFY(QDir(kApp).removeRecursively());
        CommandStubs preview;
        const QStringList planned = outputLines(preview.runProgram({QStringLiteral("--dry-run")}));
        CommandStubs removal;
        removal.showOperatorLines();
        QCOMPARE(removal.runProgram().exitCode, 0);
        QCOMPARE(QProcess::execute(QStringLiteral("/bin/umount"), {mounted}), 0);
        QVERIFY(QFileInfo(packages).isDir());
        QVERIFY(QFileInfo(takenOver).isDir());
        QVERIFY(QFileInfo(mounted).isDir());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/share/help/C/viewer")));
        for (const QString &kept :
             {takenOver, mounted, QStringLiteral("/usr/share/help/de/viewer")})
            QVERIFY2(!planned.contains(QStringLiteral("rmdir ") + kept), qPrintable(kept));
        QCOMPARE(removal.logLines().filter(QStringLiteral("could not")), QStringList());
        QCOMPARE(fileContent(added), QByteArray("an administrator's"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/share/help/de/viewer/index.page")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/share/help/C/viewer")));
    }

    // An entry that turns from a directory into a file is linked in the run that sees it, over the
    // empty directory the program had made for it (emptied by the sweep, or, where the sweep does
    // not reach, of its dead links); one that turns from a file into an empty directory loses its
    // link. The dry run tells each removal once, as the run makes it.
    void entryChangingKindSettlesInOneRun()
    {
        QVERIFY(makeTargetDirectories());
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        const QString becomesFile = kApp + QStringLiteral("/entries/help/C/viewer");
        const QString becomesDirectory =
            kApp + QStringLiteral("/entries/applications/viewer.desktop");
        const QString unswept = kApp + QStringLiteral("/entries/GConf/viewer");
        QVERIFY(writeFile(becomesFile + QStringLiteral("/index.page"), "x"));
        QVERIFY(writeFile(unswept + QStringLiteral("/a.xml"), "x"));
        QVERIFY(writeFile(becomesDirectory, "x"));
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        QVERIFY(QDir(becomesFile).removeRecursively());
        QVERIFY(writeFile(becomesFile, "now a file"));
        QVERIFY(QDir(unswept).removeRecursively());
        QVERIFY(writeFile(unswept, "now a file"));
        QVERIFY(QFile::remove(becomesDirectory));
        QVERIFY(QDir().mkpath(becomesDirectory));

        CommandStubs preview;
        const QStringList planned = outputLines(preview.runProgram({QStringLiteral("--dry-run")}));
        const QStringList rmdirs = linesOf(planned, QStringLiteral("rmdir"));
        QCOMPARE(rmdirs, QStringList({"/usr/share/GConf/viewer", "/usr/share/help/C/viewer"}));
        QVERIFY2(planned.contains(QStringLiteral("sweep /usr/share/GConf/viewer/a.xml")),
                 qPrintable(planned.join(QLatin1Char('\n'))));
        CommandStubs second;
        second.showOperatorLines();
        QCOMPARE(second.runProgram().exitCode, 0);
        QStringList removed;
        for (const QString &line :
             second.logLines().filter(QStringLiteral("entrylinker: removed the empty directory ")))
            removed.append(line.section(QLatin1Char(' '), 5));
        removed.sort();
        QCOMPARE(removed, rmdirs);
        QCOMPARE(linkContent(QStringLiteral("/usr/share/help/C/viewer")), becomesFile.toUtf8());
        QCOMPARE(linkContent(QStringLiteral("/usr/share/GConf/viewer")), unswept.toUtf8());
        QCOMPARE(linkContent(QStringLiteral("/usr/share/applications/viewer.desktop")),
                 QByteArray());
        QCOMPARE(second.logLines().filter(QStringLiteral("link failed")), QStringList());
        const QStringList settled = pathsUnderUsrAndEtc();
        CommandStubs third;
        QCOMPARE(third.runProgram().exitCode, 0);
        QCOMPARE(pathsUnderUsrAndEtc(), settled);
    }

    // A directory the program made that a package ships since is the package's too: neither the
    // clearing nor the mirroring removes it, however dpkg names it, and the dry run agrees.
    void packagedDirectoryStays_data()
    {
        QTest::addColumn<PackagedCase>("packaged");
        QTest::addColumn<QString>("kept");
        QTest::newRow("under merged /usr")
            << PackagedCase::UnderMergedUsr
            << QStringLiteral("/usr/lib/x86_64-linux-gnu/fcitx/viewer");
        QTest::newRow("behind a linked target")
            << PackagedCase::BehindLinkedTarget
            << QStringLiteral("/usr/lib/browser-plugins/viewer");
        QTest::newRow("entry turned into a file")
            << PackagedCase::EntryTurnedFile << QStringLiteral("/usr/share/help/C/viewer");
    }
    void packagedDirectoryStays()
    {
        QFETCH(PackagedCase, packaged);
        QFETCH(QString, kept);
        QVERIFY(makeTargetDirectories());
        if (packaged == PackagedCase::UnderMergedUsr &&
            QFileInfo(QStringLiteral("/lib")).symLinkTarget() != QLatin1String("/usr/lib"))
            QSKIP("this system's /usr is not merged");
        if (packaged == PackagedCase::BehindLinkedTarget) {
            const QString plugins = QStringLiteral("/usr/lib/mozilla/plugins");
            QVERIFY(QDir(plugins).removeRecursively() || !QFileInfo::exists(plugins));
            QVERIFY(QDir().mkpath(QStringLiteral("/usr/lib/browser-plugins")));
            QVERIFY(QFile::link(QStringLiteral("../browser-plugins"), plugins));
        }
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        const QString entries = kApp + QStringLiteral("/entries/");
        for (const char *file : {"plugins/fcitx/viewer/im.so", "plugins/browser/viewer/p.so",
                                 "help/C/viewer/index.page"})
            QVERIFY(writeFile(entries + QLatin1String(file), "x"));
        CommandStubs install;
        QCOMPARE(install.runProgram().exitCode, 0);
        QVERIFY(hasMark(kept));
        const QByteArray listed = packaged == PackagedCase::UnderMergedUsr
                                      ? "/lib/x86_64-linux-gnu/fcitx/viewer"
                                      : kept.toUtf8();
        QVERIFY(shipInPackage("viewer-data", {listed}));
        if (packaged == PackagedCase::EntryTurnedFile) {
            QVERIFY(QDir(entries + QStringLiteral("help/C/viewer")).removeRecursively());
            QVERIFY(writeFile(entries + QStringLiteral("help/C/viewer"), "now a file"));
        } else {
            QVERIFY(QDir(kApp).removeRecursively());
        }
        CommandStubs preview;
        const QStringList planned = outputLines(preview.runProgram({QStringLiteral("--dry-run")}));
        CommandStubs run;
        run.showOperatorLines();
        QCOMPARE(run.runProgram().exitCode, 0);
        QVERIFY2(QFileInfo(kept).isDir(), qPrintable(kept));
        QVERIFY(!planned.contains(QStringLiteral("rmdir ") + kept));
        QCOMPARE(run.logLines().filter(QStringLiteral("removed the empty directory ") + kept),
                 QStringList());
        if (packaged == PackagedCase::EntryTurnedFile) {
            const QString keep = kept + QStringLiteral(": another file is there");
            QVERIFY(planned.contains(QStringLiteral("keep ") + keep));
            QVERIFY(run.logLines().contains(QStringLiteral("entrylinker: kept ") + keep));
        }
    }

    // What a run killed before a reboot left under a staging name, its note gone with /run: the
    // clearing finds it by the form of its name, and removes only a link of the program's own;
    // the dry run says the same first. In GConf, which the sweep leaves alone.
    void leftoversFoundByTheirStagingName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // "link CONTENT", "file"
        QTest::addColumn<QString>("line"); // what the run says; empty: nothing
        const QString cleared =
            QStringLiteral("entrylinker: cleared what an interrupted run left: ");
        const QString kept = QStringLiteral("entrylinker: kept what an interrupted run left: ");
        const QString staging = QStringLiteral(".entrylinker-0123456789abcdef.new");
        QTest::newRow("own live link")
            << staging << "link /opt/apps/viewer/entries/GConf/gsettings/viewer.convert"
            << cleared + QStringLiteral("/usr/share/GConf/") + staging;
        QTest::newRow("own link, relative")
            << staging << "link ../../../opt/apps/viewer/entries/GConf/gsettings/viewer.convert"
            << cleared + QStringLiteral("/usr/share/GConf/") + staging;
        QTest::newRow("dangling link") << staging << "link /nowhere/x.desktop"
                                       << cleared + QStringLiteral("/usr/share/GConf/") + staging;
        QTest::newRow("live link elsewhere")
            << staging << "link /etc/passwd"
            << kept + QStringLiteral("/usr/share/GConf/") + staging +
                   QStringLiteral(": it is not a link of this program's, and the place it came "
                                  "from is not known");
        QTest::newRow("a file")
            << staging << "file"
            << kept + QStringLiteral("/usr/share/GConf/") + staging +
                   QStringLiteral(": it is not a link of this program's, and the place it came "
                                  "from is not known");
        for (const char *near :
             {".entrylinker-0123456789ABCDEF.new", ".entrylinker-0123456789abcde.new",
              ".entrylinker-0123456789abcdef.new2", "entrylinker-0123456789abcdef.new",
              ".entrylinker-0123456789abcdeg.new"})
            QTest::addRow("not the form: %s", near)
                << QString::fromLatin1(near)
                << "link /opt/apps/viewer/entries/GConf/gsettings/viewer.convert" << QString();
    }
    void leftoversFoundByTheirStagingName()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QVERIFY(makeTargetDirectories());
        QVERIFY(installViewer());
        const QString path = QStringLiteral("/usr/share/GConf/") + name;
        QVERIFY(kind == QLatin1String("file") ? writeFile(path, "x")
                                              : QFile::link(kind.mid(5), path));
        CommandStubs preview;
        const QStringList planned = outputLines(preview.runProgram({QStringLiteral("--dry-run")}));
        CommandStubs run;
        run.showOperatorLines();
        QCOMPARE(run.runProgram().exitCode, 0);
        QCOMPARE(run.logLines().filter(QStringLiteral("interrupted run")),
                 line.isEmpty() ? QStringList() : QStringList{line});
        const bool removed = line.startsWith(QLatin1String("entrylinker: cleared"));
        QCOMPARE(!linkContent(path).isEmpty() || QFileInfo::exists(path), !removed);
        QCOMPARE(planned.contains(QStringLiteral("clear ") + path), removed);
        QVERIFY(
            !linkContent(QStringLiteral("/usr/share/GConf/gsettings/viewer.convert")).isEmpty());
    }

    void withoutTrustedAttributesDirectoriesStay()
    {
        QVERIFY(makeTargetDirectories());
        // ramfs keeps no extended attributes: nothing can be marked there.
        QVERIFY(runMount({QStringLiteral("-t"), QStringLiteral("ramfs"), QStringLiteral("none"),
                          QStringLiteral("/usr/share/help")}));
        QVERIFY(installViewer());
        CommandStubs install;
        QCOMPARE(install.runProgram().exitCode, 0);
        QVERIFY(!linkContent(QStringLiteral("/usr/share/help/de/viewer/index.page")).isEmpty());
        QVERIFY(QDir(kApp).removeRecursively());
        CommandStubs removal;
        removal.showOperatorLines();
        QCOMPARE(removal.runProgram().exitCode, 0);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/share/help/de/viewer/index.page")));
        QVERIFY(QFileInfo(QStringLiteral("/usr/share/help/de/viewer")).isDir());
        QVERIFY(QFileInfo(QStringLiteral("/usr/share/help/pt_BR/viewer/figures")).isDir());
        QCOMPARE(removal.logLines().filter(QStringLiteral("could not")), QStringList());
        QVERIFY(
            !QFileInfo::exists(QStringLiteral("/usr/share/icons/hicolor/48x48/apps/viewer.png")));
        QCOMPARE(
            QProcess::execute(QStringLiteral("/bin/umount"), {QStringLiteral("/usr/share/help")}),
            0);
    }
};

QTEST_GUILESS_MAIN(OwnRemainsTest)
#include "own_remains_test.moc"
