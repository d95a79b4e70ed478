/*
 * Drives whole runs of the program over application trees and links planted beforehand, and checks
 * from outside where links end up. The helpers at the top plant the obstacles and turn the
 * system's state into comparable strings, so that the tests can compare lists before and after a
 * run. Where a dry run is made, its output lines are compared with what a real run then logs and
 * writes. The real runs are often repeated, because a refusal must stay the same and a made link
 * must neither move nor multiply. The state to compare with has to be taken after the obstacles
 * are planted and before the first run.
 */
#include "run_output.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// Every link into the applications root written to the system outside the target directories.
QStringList linksOutsideTheTargets()
{
    // A line has the form "place -> content". For "/usr/share/icons/a ->
    // /opt/apps/v/entries/icons/a", section 0 is the place, and everything from section 1 on is
    // the content, even if it contains the separator again.
    const QStringList targets = expectedTargetDirectories();
    QStringList stray;
    for (const QString &line : linksWrittenToSystem()) {
        const QString path = line.section(QStringLiteral(" -> "), 0, 0);
        // Links that lead elsewhere are passed over, so an obstacle such as /usr/share/icons/foo
        // -> /etc/cron-like.d does not count as stray.
        if (!line.section(QStringLiteral(" -> "), 1).startsWith(QLatin1String("/opt/apps/")))
            continue;
        // The added slash keeps a neighbour such as /usr/share/icons-old/x from passing as part of
        // /usr/share/icons. It also means that a link standing at a target directory's own path
        // counts as outside.
        if (std::none_of(targets.begin(), targets.end(),
                         [&](const QString &dir) { return path.startsWith(dir + '/'); }))
            stray.append(line);
    }
    return stray;
}

/// What stands at `path`: "directory", "link", something else, or "nothing".
QString kindAt(const QString &path)
{
    struct stat status {
    };
    // lstat does not follow a final link, so a link to a directory gives "link" and not
    // "directory", and a dangling link gives "link" and not "nothing". A failing call of whatever
    // cause gives "nothing".
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("nothing");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("directory");
    return S_ISLNK(status.st_mode) ? QStringLiteral("link") : QStringLiteral("other");
}

/// A directory outside every target, such as a cron directory, that a link may lead to.
const QString kScratch = QStringLiteral("/etc/cron-like.d");

/// Where a symbolic link stands on the way to a link's place.
enum class Way {
    // The link stands directly in the target directory: /usr/share/icons/foo leads to the scratch
    // directory.
    BelowTheTarget,
    // A real directory, theme, comes first, and the link stands one level below it, so checking
    // just the first level would miss it.
    DeeperDown,
    // The link never leaves the target directory, and yet it is expected to be refused like the
    // others.
    IntoTheTargetItself,
    IntoAnotherApplication,
    // The one case in which the link is followed, since the target directory itself is the link
    // and nothing below it is.
    TargetDirectoryALink,
};

// Plants the link for one way and returns false as soon as a step fails. QFile::link does not
// overwrite, so a name that is already taken fails too, and the caller's QVERIFY stops the test.
bool makeWay(Way way)
{
    // Written for every way, even where the link leads somewhere else, because the caller watches
    // this directory when no link is in the way.
    if (!writeFile(kScratch + QStringLiteral("/0hourly"), "a job of the system's"))
        return false;
    switch (way) {
    case Way::BelowTheTarget:
        return QFile::link(kScratch, QStringLiteral("/usr/share/icons/foo"));
    case Way::DeeperDown:
        // QFile::link makes no parent directories, so theme has to exist first.
        return QDir().mkpath(QStringLiteral("/usr/share/icons/theme")) &&
               QFile::link(kScratch, QStringLiteral("/usr/share/icons/theme/foo"));
    case Way::IntoTheTargetItself:
        // The content "real-foo" is relative and resolves against the link's own directory, which
        // gives /usr/share/icons/real-foo.
        return QDir().mkpath(QStringLiteral("/usr/share/icons/real-foo")) &&
               ::symlink("real-foo", "/usr/share/icons/foo") == 0;
    case Way::IntoAnotherApplication:
        // The file "kept" gives the directory a content to compare, so that a link added beside it
        // or a removal shows up in treeOf.
        return installApp(QStringLiteral("other"), R"({"appid": "other"})") &&
               writeFile(QStringLiteral("/opt/apps/other/files/icons/kept"), "the other's") &&
               QFile::link(QStringLiteral("/opt/apps/other/files/icons"),
                           QStringLiteral("/usr/share/icons/foo"));
    case Way::TargetDirectoryALink:
        return QDir().mkpath(QStringLiteral("/usr/local/share/fcitx-real")) &&
               QFile::link(QStringLiteral("/usr/local/share/fcitx-real"),
                           QStringLiteral("/usr/share/fcitx"));
    }
    return false;
}

/// What a special file the entries may lead to is.
enum class Special { Fifo, Socket, Device, LinkToAFifo };

// Creates the special file, if it is not there already as /dev/null is, and puts a link to it at
// `path`. The entry is therefore always a link, and what it is can only be told by following it.
// The directory of `path` must exist.
bool makeSpecial(Special special, const QString &path)
{
    const QString fifo = QStringLiteral("/opt/apps/viewer/files/pipe");
    switch (special) {
    case Special::Fifo:
        // Nothing else has made the files directory by now, and mkfifo would fail without it.
        return QDir().mkpath(QStringLiteral("/opt/apps/viewer/files")) &&
               ::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0 && QFile::link(fifo, path);
    case Special::Socket:
        return QDir().mkpath(QStringLiteral("/opt/apps/viewer/files")) &&
               makeSocket(QStringLiteral("/opt/apps/viewer/files/socket")) &&
               QFile::link(QStringLiteral("/opt/apps/viewer/files/socket"), path);
    case Special::Device:
        return QFile::link(QStringLiteral("/dev/null"), path);
    case Special::LinkToAFifo:
        // The recursive call makes pipe and pipe-link -> pipe; then `path` leads to pipe-link. Two
        // links have to be followed before the FIFO is met, so reading one link's content is not
        // enough to tell.
        return makeSpecial(Special::Fifo, QStringLiteral("/opt/apps/viewer/files/pipe-link")) &&
               QFile::link(QStringLiteral("/opt/apps/viewer/files/pipe-link"), path);
    }
    return false;
}

} // namespace

// The test data columns carry these enums in a QVariant, which needs them as metatypes. The macro
// specialises a Qt template and so must stand at global scope, outside the unnamed namespace
// above.
Q_DECLARE_METATYPE(Special)
Q_DECLARE_METATYPE(Way)

// Whole runs: links go only where they belong, and only for files.
class ConfinedLinksTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // "alpha" and "zeta" sort before and after "middle", the application that ships the file below
    // foo, so the two rows cover both orders of the catalogue.
    void entryBecomingADirectoryLinkLeadsNoLinkOutside_data()
    {
        QTest::addColumn<QString>("owner");
        // In either order the application whose files need the place takes it at once, in the
        // exposure; the plan does not hold the stale link anyway.
        QTest::addColumn<QString>("removedAs");
        QTest::newRow("the stale link's application comes first")
            << QStringLiteral("alpha")
            << QStringLiteral("files of another application need it as a directory");
        QTest::newRow("the stale link's application comes last")
            << QStringLiteral("zeta")
            << QStringLiteral("files of another application need it as a directory");
    }
    // Three runs: the first makes foo a link to a plain file, the second meets foo after the entry
    // behind it has become a link to a directory, and the third must find everything settled. If
    // the second run made foo/x through the stale link, the new link would land in the scratch
    // directory.
    void entryBecomingADirectoryLinkLeadsNoLinkOutside()
    {
        QFETCH(QString, owner);
        QFETCH(QString, removedAs);
        const QString entry = "/opt/apps/" + owner + "/entries/icons/foo";
        const QString staleLink = QStringLiteral("/usr/share/icons/foo");
        const QString shipped = QStringLiteral("/opt/apps/middle/entries/icons/foo/x");
        const QString place = QStringLiteral("/usr/share/icons/foo/x");
        QVERIFY(installApp(owner, R"({"appid": ")" + owner.toUtf8() + R"("})"));
        QVERIFY(writeFile(entry, "icon"));
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        // Makes sure that the stale link really exists; without it, the later checks would not
        // exercise its removal.
        QCOMPARE(linkContent(staleLink), entry.toUtf8());

        // The entry becomes a link to a directory no application may write to, and another
        // application ships a file below the same name.
        const QString scratch = kScratch;
        QVERIFY(writeFile(scratch + QStringLiteral("/0hourly"), "a job of the system's"));
        const QStringList scratchBefore = treeOf(scratch);
        // The file must go first, since QFile::link fails on a name that exists.
        QVERIFY(QFile::remove(entry));
        QVERIFY(QFile::link(scratch, entry));
        QVERIFY(installApp(QStringLiteral("middle"), R"({"appid": "middle"})"));
        QVERIFY(writeFile(shipped, "x"));

        // Taken after the entry was swapped and before the preview, so that a difference can only
        // come from the dry run.
        const QStringList before = systemSnapshot();
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        QVERIFY2(outputLines(dryRun).contains(QStringLiteral("remove /usr/share/icons/foo: ") +
                                              removedAs),
                 dryRun.standardOutput.constData());
        QCOMPARE(systemSnapshot(), before);

        CommandStubs second;
        second.showOperatorLines();
        QCOMPARE(second.runProgram().exitCode, 0);
        QCOMPARE(linksOutsideTheTargets(), QStringList());
        QCOMPARE(treeOf(scratch), scratchBefore);
        const QStringList lines = second.logLines();
        QVERIFY2(lines.contains(QStringLiteral("entrylinker: removed /usr/share/icons/foo: ") +
                                removedAs),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // The second run may end in two ways. Either foo/x is linked already, or it was attempted
        // while foo was still a link, and then the log must hold the failure and, on the very next
        // line, its reason. value() yields an empty string past the end, so a missing reason fails
        // the comparison and does not crash.
        if (linkContent(place) != shipped.toUtf8()) {
            // Met before the stale link was gone: the link in the way is named.
            const auto failure =
                lines.indexOf("link failed \"" + shipped + "\" => \"" + place + "\" -1");
            QVERIFY2(failure >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
            QCOMPARE(lines.value(failure + 1),
                     "entrylinker: failed " + place + " -> " + shipped +
                         ": a symbolic link is in the way: /usr/share/icons/foo");
        }

        CommandStubs third;
        QCOMPARE(third.runProgram().exitCode, 0);
        // Checked with lstat through kindAt, because a link to a directory would look like a
        // directory to most other queries.
        QCOMPARE(kindAt(staleLink), QStringLiteral("directory"));
        QCOMPARE(linkContent(place), shipped.toUtf8());
        QCOMPARE(third.logLines().filter(QStringLiteral("link failed")), QStringList());
        QCOMPARE(linksOutsideTheTargets(), QStringList());
        QCOMPARE(treeOf(scratch), scratchBefore);
    }

    void linkOnTheWayBelowATargetIsNotFollowed_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("entry"); // below the entries directory
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("inTheWay"); // empty where the link is made
        QTest::addColumn<QStringList>("outside");
        QTest::newRow("just below the target") << Way::BelowTheTarget << "icons/foo/x"
                                               << "/usr/share/icons/foo/x"
                                               << "/usr/share/icons/foo" << QStringList();
        QTest::newRow("deeper down") << Way::DeeperDown << "icons/theme/foo/x"
                                     << "/usr/share/icons/theme/foo/x"
                                     << "/usr/share/icons/theme/foo" << QStringList();
        QTest::newRow("into another application's tree")
            << Way::IntoAnotherApplication << "icons/foo/x"
            << "/usr/share/icons/foo/x"
            << "/usr/share/icons/foo" << QStringList();
        QTest::newRow("leading back into the target") << Way::IntoTheTargetItself << "icons/foo/x"
                                                      << "/usr/share/icons/foo/x"
                                                      << "/usr/share/icons/foo" << QStringList();
        // The target directories themselves are the system's to place; they are followed.
        QTest::newRow("the target directory itself")
            << Way::TargetDirectoryALink << "fcitx/foo/x"
            << "/usr/share/fcitx/foo/x" << QString()
            << QStringList{"/usr/local/share/fcitx-real/foo/x -> "
                           "/opt/apps/middle/entries/fcitx/foo/x"};
    }
    // The entry lies below a name that is already a link. With `inTheWay` set, the link must fail
    // in the preview and in both runs, naming that link; with it empty, the link must be made.
    void linkOnTheWayBelowATargetIsNotFollowed()
    {
        QFETCH(Way, way);
        QFETCH(QString, entry);
        QFETCH(QString, place);
        QFETCH(QString, inTheWay);
        QFETCH(QStringList, outside);
        const QString shipped = QStringLiteral("/opt/apps/middle/entries/") + entry;
        QVERIFY(installApp(QStringLiteral("middle"), R"({"appid": "middle"})"));
        QVERIFY(writeFile(shipped, "x"));
        // Has to come before canonicalFilePath below, which returns an empty string for a path
        // that does not exist yet.
        QVERIFY(makeWay(way));
        // Where the link in the way leads: nothing may be written there.
        const QString ledTo =
            inTheWay.isEmpty() ? kScratch : QFileInfo(inTheWay).canonicalFilePath();
        const QStringList ledToBefore = treeOf(ledTo);
        const QByteArray wayBefore = linkContent(inTheWay);

        const QStringList before = systemSnapshot();
        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        const QString arrow = place + QStringLiteral(" -> ") + shipped;
        // Filtering by the source path leaves the lines about this entry, and exactly one is
        // expected. For the first row it is "fail /usr/share/icons/foo/x ->
        // /opt/apps/middle/entries/icons/foo/x: a symbolic link is in the way:
        // /usr/share/icons/foo".
        QCOMPARE(
            outputLines(dryRun).filter(shipped),
            QStringList{inTheWay.isEmpty()
                            ? "link " + arrow
                            : "fail " + arrow + ": a symbolic link is in the way: " + inTheWay});
        QCOMPARE(systemSnapshot(), before);

        // The second run shows that a refusal is reported again and that a link made by the first
        // run is kept without a failure.
        for (int run = 0; run < 2; ++run) {
            CommandStubs stubs;
            stubs.showOperatorLines();
            QCOMPARE(stubs.runProgram().exitCode, 0);
            const QStringList lines = stubs.logLines();
            if (inTheWay.isEmpty()) {
                QCOMPARE(lines.filter(QStringLiteral("link failed")), QStringList());
                QCOMPARE(linkContent(place), shipped.toUtf8());
            } else {
                // The whole filtered list is compared, so a second failure for another path would
                // be noticed as well.
                QCOMPARE(lines.filter(QStringLiteral("link failed")),
                         QStringList{"link failed \"" + shipped + "\" => \"" + place + "\" -1"});
                const auto at =
                    lines.indexOf("link failed \"" + shipped + "\" => \"" + place + "\" -1");
                QCOMPARE(lines.value(at + 1), "entrylinker: failed " + place + " -> " + shipped +
                                                  ": a symbolic link is in the way: " + inTheWay);
            }
            // Empty for the refused rows. When the target directory is a link, the new link is
            // listed at its real path below /usr/local/share/fcitx-real, which is no target, so
            // that one line is expected here.
            QCOMPARE(linksOutsideTheTargets(), outside);
            QCOMPARE(treeOf(ledTo), ledToBefore);
            // The link in the way must survive: clearing the path by removing it would be as wrong
            // as following it.
            QCOMPARE(linkContent(inTheWay), wayBefore);
        }
    }

    void entryLeadingToASpecialFileGetsNoLink_data()
    {
        QTest::addColumn<Special>("special");
        QTest::newRow("a FIFO") << Special::Fifo;
        QTest::newRow("a socket") << Special::Socket;
        QTest::newRow("a device") << Special::Device;
        QTest::newRow("a link to a FIFO") << Special::LinkToAFifo;
    }
    // The special entry is to be passed over silently, with no link and no line about it in the
    // preview or the log, while its neighbour is handled as usual.
    void entryLeadingToASpecialFileGetsNoLink()
    {
        QFETCH(Special, special);
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        // An ordinary entry in the same directory as a control. Its link proves that the directory
        // was walked, so the silence about special.desktop is about that entry alone.
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop"), "x"));
        QVERIFY(makeSpecial(
            special, QStringLiteral("/opt/apps/viewer/entries/applications/special.desktop")));
        const QString name = QStringLiteral("special.desktop");

        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(dryRun.exitCode, 0);
        QCOMPARE(outputLines(dryRun).filter(name), QStringList());
        QCOMPARE(outputLines(dryRun).filter(QStringLiteral("viewer.desktop")).size(), 1);

        CommandStubs stubs;
        stubs.showOperatorLines();
        QCOMPARE(stubs.runProgram().exitCode, 0);
        QCOMPARE(stubs.logLines().filter(name), QStringList());
        QCOMPARE(linksWrittenToSystem(),
                 QStringList{"/usr/share/applications/viewer.desktop -> "
                             "/opt/apps/viewer/entries/applications/viewer.desktop"});
    }

    // A target directory that leads into the applications root is met there as well: a source
    // that leads to it is not walked either.
    void sourceLeadingToATargetWithinTheApplicationsRootIsNotWalked()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        const QString shared = QStringLiteral("/opt/apps/viewer/shared-services");
        QVERIFY(writeFile(shared + QStringLiteral("/viewer.service"), "x"));
        const QString target = QStringLiteral("/usr/share/dbus-1/services");
        // The target must make room before it can become a link, as QFile::link does not replace a
        // directory. The next step ensures that the parent is there.
        QVERIFY(QDir(target).removeRecursively());
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/dbus-1")));
        QVERIFY(QFile::link(shared, target));
        const QString source = QStringLiteral("/opt/apps/viewer/entries/services");
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/viewer/entries")));
        QVERIFY(QFile::link(shared, source));
        // Source and target are both links to the same directory, and the message names that
        // directory, /opt/apps/viewer/shared-services, not the target's path under /usr/share.
        const QString line = source + QStringLiteral(": it leads to ") + shared +
                             QStringLiteral(", where links are made");

        CommandStubs stubs;
        stubs.showOperatorLines();
        QCOMPARE(stubs.runProgram().exitCode, 0);
        QCOMPARE(stubs.logLines().filter(QStringLiteral("not linked:")),
                 QStringList{"entrylinker: not linked: " + line});
        // QDir::System makes the listing include dangling links, so a link of that kind left here
        // would be seen too.
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("viewer.service")});
    }

    void sourceLeadingIntoATargetIsNotWalked_data()
    {
        QTest::addColumn<QString>("subTree");
        QTest::addColumn<QString>("leadsTo");
        QTest::addColumn<bool>("walked");
        QTest::newRow("the parent of its target") << "services"
                                                  << "/usr/share/dbus-1" << false;
        QTest::newRow("its target itself") << "icons"
                                           << "/usr/share/icons" << false;
        QTest::newRow("a system directory") << "applications"
                                            << "/etc/cron-like.d" << true;
        QTest::newRow("a directory of its own") << "applications"
                                                << "/opt/apps/viewer/shared" << true;
    }
    // Mirroring the target into itself would grow it by one level on every run.
    void sourceLeadingIntoATargetIsNotWalked()
    {
        // The viewer's sub-tree is itself a link. It is refused when it leads to a place where
        // links are made or to a parent of one, and walked when it leads elsewhere.
        QFETCH(QString, subTree);
        QFETCH(QString, leadsTo);
        QFETCH(bool, walked);
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(installApp(QStringLiteral("other"), R"({"appid": "other"})"));
        // One ordinary file in each of three sub-trees of another application. Their three links
        // are expected in every row, so refusing the viewer's source must not stop the rest of the
        // run.
        for (const char *dir : {"services", "icons/hicolor", "applications"})
            QVERIFY(writeFile(QStringLiteral("/opt/apps/other/entries/%1/other.x").arg(dir), "x"));
        QVERIFY(writeFile(kScratch + QStringLiteral("/0hourly"), "a job of the system's"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/viewer/shared/viewer.desktop"), "x"));
        const QString source = QStringLiteral("/opt/apps/viewer/entries/") + subTree;
        // Only the entries directory is made, because the sub-tree's own name has to stay free for
        // the link.
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/viewer/entries")));
        QVERIFY(QFile::link(leadsTo, source));
        const QString line = source + QStringLiteral(": it leads to ") + leadsTo +
                             QStringLiteral(", where links are made");

        CommandStubs preview;
        const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(outputLines(dryRun).filter(QStringLiteral("refuse ")),
                 walked ? QStringList() : QStringList{"refuse " + line});
        // Holds the list from the run before. Run 0 only fills it; runs 1 and 2 must each find the
        // same list again.
        QStringList links;
        for (int run = 0; run < 3; ++run) {
            CommandStubs stubs;
            stubs.showOperatorLines();
            QCOMPARE(stubs.runProgram().exitCode, 0);
            QCOMPARE(stubs.logLines().filter(QStringLiteral("not linked:")),
                     walked ? QStringList() : QStringList{"entrylinker: not linked: " + line});
            if (run > 0)
                QCOMPARE(linksWrittenToSystem(), links); // nothing grows
            links = linksWrittenToSystem();
        }
        // The link's content names the path below /opt/apps/viewer/ even when the sub-tree leads
        // to /etc/cron-like.d, so the single file found there counts as one in both walked rows.
        QCOMPARE(links.filter(QStringLiteral("/opt/apps/viewer/")).size(), walked ? 1 : 0);
        QCOMPARE(links.filter(QStringLiteral("/opt/apps/other/")).size(), 3);
        QCOMPARE(linksOutsideTheTargets(), QStringList());
    }

    void entryLeadingThroughItsOwnPlace_data()
    {
        QTest::addColumn<bool>("throughSubTree");
        QTest::newRow("an entry that is a link to its place") << false;
        QTest::newRow("a sub-tree that is a link to the target directory") << true;
    }
    // Another application's link at the place must not become a link that leads to itself,
    // whichever application comes later.
    void entryLeadingThroughItsOwnPlace()
    {
        // The names put a-viewer before z-looper. Once a-viewer's link stands at the place,
        // z-looper's entry leads through it to a real file and looks like a valid source; linking
        // it would replace the good link with one that leads to itself.
        QFETCH(bool, throughSubTree);
        const QString place = QStringLiteral("/usr/share/applications/viewer.desktop");
        const QString file =
            QStringLiteral("/opt/apps/a-viewer/entries/applications/viewer.desktop");
        QVERIFY(installApp(QStringLiteral("a-viewer"), R"({"appid": "a-viewer"})"));
        QVERIFY(installApp(QStringLiteral("z-looper"), R"({"appid": "z-looper"})"));
        QVERIFY(writeFile(file, "[Desktop Entry]"));
        if (throughSubTree) {
            QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/z-looper/entries")));
            // With the sub-tree a link to the target directory, the path
            // entries/applications/viewer.desktop is the place itself under another name.
            QVERIFY(QFile::link(QStringLiteral("/usr/share/applications"),
                                QStringLiteral("/opt/apps/z-looper/entries/applications")));
        } else {
            QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/z-looper/entries/applications")));
            QVERIFY(QFile::link(place, QStringLiteral("/opt/apps/z-looper/entries/applications/"
                                                      "viewer.desktop")));
        }
        for (int run = 0; run < 2; ++run) {
            CommandStubs preview;
            const ProgramRun dryRun = preview.runProgram({QStringLiteral("--dry-run")});
            // Run 0 announces just a-viewer's link. In run 1 the link stands already, so the
            // preview has nothing to say about it.
            QCOMPARE(outputLines(dryRun).filter(QStringLiteral("viewer.desktop")),
                     run == 0 ? QStringList{"link " + place + " -> " + file} : QStringList());
            CommandStubs stubs;
            QCOMPARE(stubs.runProgram().exitCode, 0);
            QCOMPARE(linkContent(place), file.toUtf8());
            // Reads through the link, which would fail if the link led back to itself.
            QCOMPARE(fileContent(place), QByteArray("[Desktop Entry]"));
        }
    }
};

// The class is defined in this source file, so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(ConfinedLinksTest)
#include "confined_links_test.moc"
