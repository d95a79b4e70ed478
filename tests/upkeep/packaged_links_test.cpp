#include "debian_package.h"
#include "path_states.h"
#include "run_output.h"
#include "system_test_case.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

const QString kPackage = QStringLiteral("viewer-links");

/// One link the package ships: where it stands and what it holds.
struct ShippedLink {
    const char *path;
    const char *content;
};

const ShippedLink kShipped[] = {
    // The program's exact shape, into an application that is installed.
    {"/usr/share/applications/viewer.desktop",
     "/opt/apps/viewer/entries/applications/viewer.desktop"},
    // The same shape, into one that never is.
    {"/usr/share/icons/hicolor/48x48/apps/absent.png",
     "/opt/apps/absent/entries/icons/hicolor/48x48/apps/absent.png"},
    // The same shape, into one installed after the first run.
    {"/etc/xdg/autostart/later.desktop", "/opt/apps/later/entries/autostart/later.desktop"},
    // Into an installed application, of another shape.
    {"/usr/share/applications/viewer-alias.desktop",
     "/opt/apps/viewer/entries/applications/viewer.desktop"},
    // Named as what a killed run leaves under its staging name.
    {"/usr/share/applications/.entrylinker-0123456789abcdef.new",
     "/opt/apps/viewer/entries/applications/viewer.desktop"},
};

/// The package's links that a run tells it keeps: those it would take for its own but for the
/// package, whether it met them in the sweep, at a place an application needs or in the clearing.
const QStringList kToldKept{
    "/etc/xdg/autostart/later.desktop",
    "/usr/share/applications/.entrylinker-0123456789abcdef.new",
    "/usr/share/applications/viewer.desktop",
    "/usr/share/icons/hicolor/48x48/apps/absent.png",
};

/// The package's links into the viewer's entry that the program would take for its own but for
/// the package: one of its shape, and one under a staging name.
const QStringList kIntoTheViewer{
    "/usr/share/applications/.entrylinker-0123456789abcdef.new",
    "/usr/share/applications/viewer.desktop",
};

/// The rival's link at the place of the package's link of the program's shape to the viewer, once
/// that went.
const QByteArray kRivalsLink = "/opt/apps/rival/entries/applications/viewer.desktop";

const QString kViewer = QStringLiteral("/opt/apps/viewer");
const QString kViewerEntry = QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop");

/// Builds the package in `dir` with dpkg-deb, from a tree holding its links; the .deb's path, or
/// an empty one.
QString buildPackage(const QString &dir)
{
    return buildDebianPackage(
        dir, kPackage, "links into /opt/apps of every kind", [](const QString &root) {
            for (const ShippedLink &link : kShipped) {
                const QString path = root + QLatin1String(link.path);
                if (!QDir().mkpath(QFileInfo(path).path()) ||
                    ::symlink(link.content, QFile::encodeName(path).constData()) != 0)
                    return false;
            }
            return true;
        });
}

/// Every link the package ships but those in `gone` stands as the package shipped it; those do
/// not.
void packagesLinksStandBut(const QStringList &gone)
{
    for (const ShippedLink &link : kShipped) {
        const QString path = QString::fromLatin1(link.path);
        if (gone.contains(path))
            QVERIFY2(linkContent(path) != link.content, link.path);
        else
            QCOMPARE(linkContent(path), QByteArray(link.content));
    }
}

/// Every link the package ships stands as it shipped it, and dpkg lists each.
void packagesLinksStand()
{
    const QStringList listed =
        QString::fromUtf8(
            runSystemTool(QStringLiteral("/usr/bin/dpkg-query"), {QStringLiteral("-L"), kPackage}))
            .split(QLatin1Char('\n'));
    for (const ShippedLink &link : kShipped) {
        QVERIFY2(listed.contains(QLatin1String(link.path)), link.path);
        QCOMPARE(linkContent(QString::fromLatin1(link.path)), QByteArray(link.content));
    }
}

/// Lets the lines of `stubs`'s runs through, each with its level before it.
QProcessEnvironment leveled(CommandStubs &stubs)
{
    stubs.showOperatorLines();
    QProcessEnvironment env = stubs.environment();
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
               QStringLiteral("%{type} %{if-category}%{category}: %{endif}%{message}"));
    return env;
}

/// One run with fresh stand-ins, `dpkgQuery` their dpkg-query when not empty; its log, each line
/// with its level.
QStringList leveledRun(const QStringList &arguments, const QByteArray &dpkgQuery = {})
{
    CommandStubs stubs;
    if (!dpkgQuery.isEmpty())
        stubs.setTool(QStringLiteral("dpkg-query"), dpkgQuery);
    const ProgramRun run = stubs.runProgram(arguments, leveled(stubs));
    if (!run.finished || run.exitCode != 0)
        return {QStringLiteral("<the run ended with %1>").arg(run.exitCode)};
    return stubs.logLines();
}

/// The lines of the category "entrylinker" in `log` that name `path`.
QStringList toldOf(const QStringList &log, const QString &path)
{
    QStringList told;
    for (const QString &line : log)
        if (line.section(QLatin1Char(' '), 1, 1) == QLatin1String("entrylinker:") &&
            line.contains(path))
            told.append(line);
    return told;
}

/// The paths that `log` tells it kept because a package ships them, sorted and each once.
QStringList keptForAPackage(const QStringList &log)
{
    const QString prefix = QStringLiteral("info entrylinker: kept ");
    const QString suffix = QStringLiteral(": a package ships it");
    QStringList kept;
    for (const QString &line : log)
        if (line.startsWith(prefix) && line.endsWith(suffix))
            kept.append(line.mid(prefix.size(), line.size() - prefix.size() - suffix.size()));
    kept.sort();
    kept.removeDuplicates();
    return kept;
}

/// The lines of `log` above info level or telling a removal that name one of the package's
/// links.
QStringList linesAgainstThePackage(const QStringList &log)
{
    QStringList against;
    for (const QString &line : log)
        for (const ShippedLink &link : kShipped)
            if (line.contains(QLatin1String(link.path)) &&
                (line.startsWith(QLatin1String("warning ")) ||
                 line.startsWith(QLatin1String("critical ")) ||
                 line.contains(QLatin1String(" removed ")) ||
                 line.contains(QLatin1String(" unlinked ")) ||
                 line.contains(QLatin1String("cleared"))))
                against.append(line);
    return against;
}

/// What `--check` gave.
struct Checked {
    int status = -1;
    QStringList lines; ///< its standard output, then its log, each log line with its level
};

/// `--check` with `arguments` before it, and `dpkgQuery` as the stand-in dpkg-query if any.
Checked check(const QStringList &arguments, const QByteArray &dpkgQuery = {})
{
    CommandStubs stubs;
    if (!dpkgQuery.isEmpty())
        stubs.setTool(QStringLiteral("dpkg-query"), dpkgQuery);
    const ProgramRun run =
        stubs.runProgram(arguments + QStringList{QStringLiteral("--check")}, leveled(stubs));
    return {run.finished ? run.exitCode : -1, outputLines(run) + stubs.logLines()};
}

bool installWithEntries(const QString &id, const QByteArray &info, const QStringList &entries)
{
    if (!installApp(id, info))
        return false;
    for (const QString &entry : entries)
        if (!writeFile(QStringLiteral("/opt/apps/") + id + QStringLiteral("/entries/") + entry,
                       id.toUtf8()))
            return false;
    return true;
}

/// What the package's links lead into: the viewer, and an application that needs the places of
/// the links of the program's shape, so that a run would replace them were they its own.
bool installViewerAndRival()
{
    return installWithEntries(QStringLiteral("viewer"), R"({"appid": "viewer"})",
                              {QStringLiteral("applications/viewer.desktop")}) &&
           installWithEntries(QStringLiteral("rival"),
                              R"({"appid": "rival", "permissions": {"autostart": true}})",
                              {QStringLiteral("applications/viewer.desktop"),
                               QStringLiteral("icons/hicolor/48x48/apps/absent.png"),
                               QStringLiteral("autostart/later.desktop")});
}

/// What follows the first run in a row of packagesLinksStay.
enum class Then {
    Nothing,        ///< the first run is the one looked at
    SecondRun,      ///< the same system once more
    LaterInstalled, ///< the application one of the links waits for arrives
    ViewerRemoved,  ///< the application two of the links lead into goes
    UnlinkAll,      ///< --unlink-all
};

/// Every entry below `root` with what marks it as written to: type, link content or file content,
/// inode, size, times of modification and change, and the program's mark. Sorted.
QStringList writtenStateOf(const QString &root)
{
    QStringList lines;
    QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    QStringList paths{root};
    while (walk.hasNext())
        paths.append(walk.next());
    for (const QString &path : paths) {
        const QByteArray bytes = QFile::encodeName(path);
        const PathState state = pathState(bytes);
        QString line = QString::fromUtf8(bytes + ' ' + state.describe()) +
                       QStringLiteral(" modified %1").arg(state.modifiedNs);
        if (state.type == 'f')
            line += QStringLiteral(" holding ") + QString::fromUtf8(fileContent(path).toHex());
        if (::lgetxattr(bytes.constData(), "trusted.entrylinker", nullptr, 0) >= 0)
            line += QStringLiteral(" marked");
        lines.append(line);
    }
    lines.sort();
    return lines;
}

/// Where the application's directory is mounted below a target in
/// bindMountedApplicationIsNotTouched.
enum class MountedOn {
    AnotherFileSystem, ///< the target lies on the system's file system, the application on /opt's
    TheSameFileSystem, ///< the target itself lies on /opt's file system, as on a one-disk system
};

} // namespace

Q_DECLARE_METATYPE(Then)
Q_DECLARE_METATYPE(MountedOn)

// A package's links into /opt/apps are the package's, whatever their shape and whatever becomes
// of what they lead to, unless others can change what they show; a removal that fails counts; and
// an application's directory mounted below a target is never written through.
class PackagedLinksTest : public SystemTestCase
{
    Q_OBJECT

    /// Builds the package once, then installs it with dpkg into the private system.
    void installThePackage()
    {
        if (!m_packageDir) {
            m_packageDir = std::make_unique<QTemporaryDir>();
            QVERIFY(m_packageDir->isValid());
            m_deb = buildPackage(m_packageDir->path());
        }
        QVERIFY2(!m_deb.isEmpty(), "dpkg-deb could not build the package");
        // The sandbox overlays /var and /usr: dpkg's database here is the sandbox's own.
        QVERIFY2(
            !runSystemTool(QStringLiteral("/usr/bin/dpkg"), {QStringLiteral("-i"), m_deb}).isNull(),
            "dpkg -i failed");
        packagesLinksStand();
    }

    /// Runs the program once, as the system would.
    static void runOnce()
    {
        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
    }

    /// Runs `command` as root's shell would; true when it succeeded.
    static bool shell(const QString &command)
    {
        QProcess process;
        process.setProcessEnvironment(systemToolEnvironment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

private Q_SLOTS:
    void cleanup()
    {
        // Whatever failed, nothing immutable or mounted outlives the case.
        for (const QString &dir : qAsConst(m_immutable))
            shell(QStringLiteral("chattr -i '") + dir + QLatin1Char('\''));
        m_immutable.clear();
        while (!m_mounts.isEmpty())
            QProcess::execute(QStringLiteral("/bin/umount"), {m_mounts.takeLast()});
    }

    // Installed with dpkg, the package's links stay as it shipped them through every kind of
    // run, each told at info level where the run meets it, and none is a reason for --check to
    // call for attention; an application that needs their places leaves them be.
    void packagesLinksStay_data()
    {
        QTest::addColumn<Then>("then");
        QTest::newRow("a normal run") << Then::Nothing;
        QTest::newRow("a second run") << Then::SecondRun;
        QTest::newRow("the awaited application installed") << Then::LaterInstalled;
        QTest::newRow("an application removed") << Then::ViewerRemoved;
        QTest::newRow("--unlink-all") << Then::UnlinkAll;
    }
    void packagesLinksStay()
    {
        QFETCH(Then, then);
        installThePackage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(installViewerAndRival());
        QStringList log = leveledRun({});
        QStringList arguments;
        switch (then) {
        case Then::Nothing:
            break;
        case Then::SecondRun:
            packagesLinksStand();
            log = leveledRun({});
            break;
        case Then::LaterInstalled:
            QVERIFY(installWithEntries(QStringLiteral("later"),
                                       R"({"appid": "later", "permissions": {"autostart": true}})",
                                       {QStringLiteral("autostart/later.desktop")}));
            log = leveledRun({});
            break;
        case Then::ViewerRemoved:
            QVERIFY(QDir(kViewer).removeRecursively());
            log = leveledRun({});
            break;
        case Then::UnlinkAll:
            arguments = QStringList{QStringLiteral("--unlink-all")};
            log = leveledRun(arguments);
            break;
        }
        packagesLinksStand();
        QCOMPARE(keptForAPackage(log), kToldKept);
        QCOMPARE(linesAgainstThePackage(log), QStringList());
        const Checked checked = check(arguments);
        QVERIFY2(checked.status == 0, qPrintable(checked.lines.join(QLatin1Char('\n'))));
    }

    // A package's link whose entry others can change is no longer the package's to keep: it goes,
    // with a warning naming the package, and where another application needs its place, that
    // application's link takes it in the same run; the package's other links stay.
    void packagesLinkToAnUntrustedEntryGoes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("writable by others") << QStringLiteral("chmod o+w ") + kViewerEntry;
        QTest::newRow("owned by uid 1000") << QStringLiteral("chown 1000 ") + kViewerEntry;
    }
    void packagesLinkToAnUntrustedEntryGoes()
    {
        QFETCH(QString, command);
        installThePackage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(installViewerAndRival());
        runOnce();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(shell(command));
        const QStringList log = leveledRun({});
        for (const QString &link : kIntoTheViewer) {
            QCOMPARE(toldOf(log, link),
                     QStringList({QStringLiteral("warning entrylinker: ") + link +
                                      QStringLiteral(": the package viewer-links ships it, but "
                                                     "its entry is not trusted: it goes"),
                                  QStringLiteral("info entrylinker: removed ") + link +
                                      QStringLiteral(": its entry is not trusted")}));
        }
        packagesLinksStandBut(kIntoTheViewer);
        // The place is the rival's in the same run; the staging name holds nothing any more.
        QCOMPARE(linkContent(kIntoTheViewer.at(1)), kRivalsLink);
        QVERIFY(!QFileInfo::exists(kIntoTheViewer.at(0)) &&
                !QFileInfo(kIntoTheViewer.at(0)).isSymLink());
        // Settled: the next run changes nothing.
        const QStringList settled = systemSnapshot();
        runOnce();
        QCOMPARE(systemSnapshot(), settled);
    }

    // When dpkg cannot tell what its packages ship, no link without the mark goes but by trust:
    // a removed application's unmarked links stay, its marked one goes; one warning says why, and
    // --check calls for attention.
    void dpkgThatCannotTellKeepsUnmarkedLinks()
    {
        installThePackage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(installViewerAndRival());
        QVERIFY(installWithEntries(QStringLiteral("old"), R"({"appid": "old"})",
                                   {QStringLiteral("applications/old.desktop"),
                                    QStringLiteral("GConf/old.xml"),
                                    QStringLiteral("icons/hicolor/48x48/apps/old.png")}));
        runOnce();
        if (QTest::currentTestFailed())
            return;
        // An older run's links carry no mark: all but one of the old application's lose theirs.
        const QList<QPair<QString, QByteArray>> unmarked{
            {"/usr/share/applications/old.desktop",
             "/opt/apps/old/entries/applications/old.desktop"},
            {"/usr/share/GConf/old.xml", "/opt/apps/old/entries/GConf/old.xml"}};
        const QString marked = QStringLiteral("/usr/share/icons/hicolor/48x48/apps/old.png");
        for (const auto &link : unmarked) {
            QCOMPARE(linkContent(link.first), link.second);
            QCOMPARE(
                ::lremovexattr(QFile::encodeName(link.first).constData(), "trusted.entrylinker"),
                0);
        }
        QVERIFY(carriesTheMark(marked));
        QVERIFY(QDir(QStringLiteral("/opt/apps/old")).removeRecursively());
        QVERIFY(shell(QStringLiteral("chmod o+w ") + kViewerEntry));

        const QByteArray failing = "exit 2";
        QCOMPARE(check({}, failing).status, 2);
        const QStringList log = leveledRun({}, failing);
        QCOMPARE(log.filter(QStringLiteral("dpkg could not tell")),
                 QStringList{QStringLiteral(
                     "warning entrylinker: dpkg could not tell what its packages ship (dpkg-query "
                     "ended with 2): links and directories not marked as this program's stay")});
        for (const auto &link : unmarked)
            QCOMPARE(linkContent(link.first), link.second);
        QVERIFY(!QFileInfo(marked).isSymLink());
        // Untrusted, the package's links to the viewer go all the same, told by their removal, as
        // dpkg cannot name their package; the rest stand.
        for (const QString &link : kIntoTheViewer)
            QCOMPARE(toldOf(log, link),
                     QStringList{QStringLiteral("info entrylinker: removed ") + link +
                                 QStringLiteral(": its entry is not trusted")});
        packagesLinksStandBut(kIntoTheViewer);
        QCOMPARE(linkContent(kIntoTheViewer.at(1)), kRivalsLink);
        QCOMPARE(check({}, failing).status, 2);
    }

    // A dangling link of the program's that the sweep cannot remove (its directory is immutable)
    // is a warning, in the run and in --check, which calls for attention; once the directory may
    // change again, the next run removes it.
    void sweepRemovalFailureCounts()
    {
        const QString dir = QStringLiteral("/usr/share/applications/gone");
        const QString link = dir + QStringLiteral("/gone.desktop");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::link(QStringLiteral("/opt/apps/gone/entries/applications/gone/gone.desktop"),
                            link));
        QVERIFY(markAsPlaced(link));
        if (!shell(QStringLiteral("chattr +i ") + dir))
            QSKIP("chattr +i does not work on this file system");
        m_immutable.append(dir);
        const QString warning = QStringLiteral("could not remove the dangling link ") + link +
                                QStringLiteral(": Operation not permitted");

        const Checked checked = check({});
        QCOMPARE(checked.status, 2);
        QCOMPARE(toldOf(checked.lines, link),
                 QStringList{QStringLiteral("warning entrylinker: ") + warning});
        const QStringList log = leveledRun({});
        QCOMPARE(toldOf(log, link), QStringList{QStringLiteral("warning entrylinker: ") + warning});
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(check({}).status, 2);

        QVERIFY(shell(QStringLiteral("chattr -i ") + dir));
        m_immutable.clear();
        const QStringList again = leveledRun({});
        QCOMPARE(
            toldOf(again, link),
            QStringList{QStringLiteral("info entrylinker: removed the dangling link ") + link});
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(check({}).status, 0);
    }

    // An application's directory mounted below a target is the application's: neither
    // --unlink-all nor a run after the application left the catalogue changes anything in it,
    // not even what a walk through the mount would take for the program's (a marked dangling
    // link, a marked empty directory, as a copy of a target tree carries them), and the mount
    // stays.
    void bindMountedApplicationIsNotTouched_data()
    {
        QTest::addColumn<MountedOn>("mountedOn");
        QTest::newRow("another file system") << MountedOn::AnotherFileSystem;
        QTest::newRow("the same file system") << MountedOn::TheSameFileSystem;
    }
    void bindMountedApplicationIsNotTouched()
    {
        QFETCH(MountedOn, mountedOn);
        const QString icons = QStringLiteral("/usr/share/icons");
        if (mountedOn == MountedOn::TheSameFileSystem) {
            const QString tree = QStringLiteral("/opt/system-icons");
            QVERIFY(QDir().mkpath(tree));
            QVERIFY(QDir().mkpath(icons));
            QVERIFY(runMount({QStringLiteral("--bind"), tree, icons}));
            m_mounts.append(icons);
        }
        const QString app = QStringLiteral("/opt/apps/x");
        QVERIFY(installWithEntries(QStringLiteral("x"), R"({"appid": "x"})",
                                   {QStringLiteral("applications/x.desktop"),
                                    QStringLiteral("icons/hicolor/48x48/apps/x.png")}));
        const QString copied = app + QStringLiteral("/copy-of-icons/hicolor/48x48/apps");
        QVERIFY(QDir().mkpath(copied));
        QVERIFY(
            QFile::link(QStringLiteral("/opt/apps/gone/entries/icons/hicolor/48x48/apps/gone.png"),
                        copied + QStringLiteral("/gone.png")));
        QVERIFY(markAsPlaced(copied + QStringLiteral("/gone.png")));
        const QString emptyDir = app + QStringLiteral("/copy-of-icons/hicolor/64x64/apps");
        QVERIFY(QDir().mkpath(emptyDir));
        QVERIFY(::setxattr(QFile::encodeName(emptyDir).constData(), "trusted.entrylinker",
                           "made for links", 14, 0) == 0);
        runOnce();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(linkContent(QStringLiteral("/usr/share/icons/hicolor/48x48/apps/x.png")),
                 QByteArray("/opt/apps/x/entries/icons/hicolor/48x48/apps/x.png"));

        const QString mounted = icons + QStringLiteral("/x-mounted");
        QVERIFY(QDir().mkpath(mounted));
        QVERIFY(runMount({QStringLiteral("--bind"), app, mounted}));
        m_mounts.append(mounted);
        QVERIFY(QFile::remove(app + QStringLiteral("/info")));
        const QStringList before = writtenStateOf(QStringLiteral("/opt/apps"));
        const QStringList seen = treeOf(mounted);

        CommandStubs unlink;
        QCOMPARE(unlink.runProgram({QStringLiteral("--unlink-all")}).exitCode, 0);
        QVERIFY(
            !QFileInfo(QStringLiteral("/usr/share/icons/hicolor/48x48/apps/x.png")).isSymLink());
        QCOMPARE(writtenStateOf(QStringLiteral("/opt/apps")), before);
        CommandStubs run;
        QCOMPARE(run.runProgram().exitCode, 0);
        QCOMPARE(writtenStateOf(QStringLiteral("/opt/apps")), before);
        QCOMPARE(treeOf(mounted), seen);
        QVERIFY(QFileInfo(mounted + QStringLiteral("/entries/applications/x.desktop")).isFile());
    }

private:
    std::unique_ptr<QTemporaryDir> m_packageDir;
    QString m_deb;
    QStringList m_immutable; // directories made immutable, for cleanup to undo
    QStringList m_mounts;    // mount points, for cleanup to unmount, last first
};

QTEST_GUILESS_MAIN(PackagedLinksTest)
#include "packaged_links_test.moc"
