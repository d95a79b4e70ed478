/*
 * Runs the built program against applications laid out under /opt/apps and compares its exit code,
 * its log and the links it leaves under /usr and /etc with results written out by hand. A test
 * lays out the tree first, then makes a CommandStubs, starts the program through it and reads the
 * log back from the same object, so a test with two runs takes two of them. Logs are mostly
 * compared as whole lists, which makes the order of the phases part of what is checked. The
 * helpers at the top build such a log and the very deep tree that two tests share.
 */
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The run's one info line, written out rather than taken from the program, so a slip in it shows.
const QString kBanner =
    QStringLiteral("entrylinker: application entries linked, refreshing system caches");

/// What the program itself logged, without the command starts.
QStringList programLines(const CommandStubs &stubs)
{
    // Works on a copy of the log and keeps the order of what remains: "bash [-c] [gcc
    // -dumpmachine]" goes, the banner stays. A line of the program's own that began with "bash ["
    // would be dropped too.
    QStringList lines = stubs.logLines();
    lines.erase(std::remove_if(
                    lines.begin(), lines.end(),
                    [](const QString &line) { return line.startsWith(QLatin1String("bash [")); }),
                lines.end());
    return lines;
}

/// The log of a whole run: the sweep, `exposureTriplets` compiler runs, the banner, the refresh.
QStringList wholeRun(int exposureTriplets, const QStringList &exposureLines = {})
{
    // This first compiler query precedes the sweep in every run and is not counted in
    // `exposureTriplets`: wholeRun(0) holds one gcc line, wholeRun(2) holds three.
    QStringList log{"bash [-c] [gcc -dumpmachine]"};
    // One command per swept directory, in the order the helper lists them, because the result is
    // compared as a list.
    for (const QString &dir : expectedSweepDirectories())
        log.append(QStringLiteral("bash [-c] [") + expectedSweepCommand(dir) + QLatin1Char(']'));
    for (int i = 0; i < exposureTriplets; ++i)
        log.append(QStringLiteral("bash [-c] [gcc -dumpmachine]"));
    // Whatever the program says while linking belongs after the sweep and before the banner. All
    // compiler runs are put ahead of these lines, so a caller that passes both expects them in
    // that order.
    log += exposureLines;
    log.append(kBanner);
    // The asterisk stays unexpanded, since the line shows the text handed to bash and not what a
    // shell would make of it.
    for (const char *line : {"glib-compile-schemas /usr/share/glib-2.0/schemas/",
                             "update-icon-caches /usr/share/icons/*", "update-desktop-database -q",
                             "update-mime-database -V /usr/share/mime"})
        log.append(QStringLiteral("bash [-c] [") + QLatin1String(line) + QLatin1Char(']'));
    return log;
}

/// Creates the file `name`, holding one byte, in the directory open as `dir`.
bool writeFileAt(int dir, const char *name)
{
    // O_EXCL turns a file that is already there into a failure instead of reusing it. A failed
    // open skips the write, and a failed write still reaches the close below.
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, "x", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return written;
}

// A tree deeper than any path may be written, with a file near its top and one at its bottom.
const int kDepth = 15000;
// Counted in "d" directories below help, so near.page lies at "d/" ten times over, where its path
// is still short enough to link. It has to stay below kDepth, or the loop never writes the file.
const int kNearLevel = 10;

/// Installs "deep", holding that tree under its help entries, and "later", after it in catalogue
/// order, with one desktop entry. The tree is built a level at a time, relative to the last.
bool installDeepTree()
{
    if (!installApp(QStringLiteral("deep"), R"({"appid": "deep"})") ||
        !QDir().mkpath(QStringLiteral("/opt/apps/deep/entries/help")))
        return false;
    // From here on each step is relative to an open descriptor, as a full path soon becomes too
    // long for a system call: 15,000 times "d/" is 30,000 bytes, while Linux takes 4,096.
    int dir = ::open("/opt/apps/deep/entries/help", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // At the head of each round `dir` is the one descriptor held, open on the directory `level`
    // steps down, or -1 after a failure, which ends the loop.
    for (int level = 0; level < kDepth && dir >= 0; ++level) {
        // At level 10 the file has to be written before the descent, while `dir` is still the
        // directory it belongs in. At other levels the first operand is true and only the mkdirat
        // counts.
        const bool made = (level != kNearLevel || writeFileAt(dir, "near.page")) &&
                          ::mkdirat(dir, "d", 0755) == 0;
        // The child is opened before its parent is closed, because its name is looked up through
        // the parent's descriptor. A failure becomes -1 and so reaches the loop's condition.
        const int next = made ? ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(dir);
        dir = next;
    }
    // Reached with a valid `dir` only when all the levels were made, so this one result stands for
    // the whole descent.
    const bool bottom = dir >= 0 && writeFileAt(dir, "bottom.page");
    if (dir >= 0)
        ::close(dir);
    // The second application shows whether a run goes on to the next one after the deep tree.
    return bottom && installApp(QStringLiteral("later"), R"({"appid": "later"})") &&
           writeFile(QStringLiteral("/opt/apps/later/entries/applications/later.desktop"), "x");
}

} // namespace

// Runs the built program in the private system and reads what it started and logged, in order.
class RunSequenceTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:

    // The missing row creates nothing and so depends on the private system starting without
    // /opt/apps. Both rows expect the same full log.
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
        // Checked before the exit code, which says nothing about a program that did not come to
        // its end.
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.standardOutput, QByteArray());
        // With no application there is no compiler run during exposure, yet the sweep and the
        // cache refresh still have to appear.
        QCOMPARE(stubs.logLines(), wholeRun(0));
    }

    void wholeRunStartsEveryCommandInOrder()
    {
        // Three applications, two of them with plug-ins: two compiler runs during exposure.
        for (const char *app : {"alpha", "beta", "gamma"})
            QVERIFY(
                installApp(QString::fromLatin1(app), R"({"appid": ")" + QByteArray(app) + R"("})"));
        // The directories hold no file: that they exist is enough for a compiler run. Two of the
        // three applications have one, hence the 2 in the expected log.
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/alpha/entries/plugins")));
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/gamma/entries/plugins/browser")));
        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(stubs.logLines(), wholeRun(2));
        QCOMPARE(stubs.toolCalls().size(), 4);
    }

    void removedApplicationDisappearsOnTheNextRun()
    {
        // Each application brings an icon and a desktop entry, so the first run leaves two links
        // for each, four in all.
        for (const char *app : {"kept", "removed"}) {
            QVERIFY(
                installApp(QString::fromLatin1(app), R"({"appid": ")" + QByteArray(app) + R"("})"));
            QVERIFY(writeFile(QStringLiteral("/opt/apps/%1/entries/icons/hicolor/48x48/apps/%1.png")
                                  .arg(QLatin1String(app)),
                              "png"));
            QVERIFY(writeFile(QStringLiteral("/opt/apps/%1/entries/applications/%1.desktop")
                                  .arg(QLatin1String(app)),
                              "x"));
        }
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        QCOMPARE(linksWrittenToSystem().size(), 4);

        // Deleting the application leaves its two links pointing at nothing, and the second run
        // has to clear them while keeping the other two.
        QVERIFY(QDir(QStringLiteral("/opt/apps/removed")).removeRecursively());
        // A fresh object keeps the first run's lines out of the log compared at the end.
        CommandStubs second;
        QCOMPARE(second.runProgram().exitCode, 0);
        // A comparison of lists, so the order counts as well: the link under applications comes
        // before the one under icons.
        QCOMPARE(linksWrittenToSystem(),
                 QStringList({"/usr/share/applications/kept.desktop -> "
                              "/opt/apps/kept/entries/applications/kept.desktop",
                              "/usr/share/icons/hicolor/48x48/apps/kept.png -> "
                              "/opt/apps/kept/entries/icons/hicolor/48x48/apps/kept.png"}));
        // Removing the stale links adds no line: the log is that of any run without plug-ins.
        QCOMPARE(second.logLines(), wholeRun(0));
    }

    void missingCompilerLeavesNoTrace()
    {
        CommandStubs stubs;
        // Only gcc goes, bash stays. The query is passed to bash as text, so it is still logged
        // and wholeRun(0) keeps its first line.
        stubs.removeTool(QStringLiteral("gcc"));
        QCOMPARE(stubs.runProgram().exitCode, 0);
        // The build's multiarch directory stands in; the shell's complaint reaches no output.
        QCOMPARE(stubs.logLines(), wholeRun(0));
    }

    void argumentsChangeNothing()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        CommandStubs plain;
        QCOMPARE(plain.runProgram().exitCode, 0);
        CommandStubs withArguments;
        // Words, as maintainer scripts pass them, and anything at all after "--".
        const ProgramRun run = withArguments.runProgram(
            {"configure", "1.0", "/opt/apps", "--", "--help", "-v", "extra argument"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.standardOutput, QByteArray());
        // Compared with a plain run over the same tree rather than with a written list. The second
        // run finds the links of the first in place, and that must not change the log either.
        QCOMPARE(withArguments.logLines(), plain.logLines());
    }

    void exposesEveryApplicationInCatalogueOrder()
    {
        // "beta" and "Alpha" both supply the same icon: the later in catalogue order wins.
        const QString icon = QStringLiteral("/entries/icons/hicolor/48x48/apps/shared.png");
        // Installed in the reverse of the expected order, so that going by creation time would let
        // "Alpha" win and fail the test.
        QVERIFY(installApp(QStringLiteral("beta"), R"({"appid": "beta"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/beta") + icon, "b"));
        QVERIFY(installApp(QStringLiteral("Alpha"), R"({"appid": "Alpha"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/Alpha") + icon, "a"));
        // The description found in "pointer" names the entries of "target".
        QVERIFY(installApp(QStringLiteral("pointer"), R"({"appid": "target"})"));
        // This entry must not be linked: the record found in "pointer" leads to
        // /opt/apps/target/entries, and the directory the record lies in plays no part.
        QVERIFY(writeFile(QStringLiteral("/opt/apps/pointer/entries/applications/pointer.desktop"),
                          "x"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/target/entries/applications/target.desktop"), "x"));
        // The record in "target" names an application that does not exist and so yields no link.
        // The link to target.desktop can therefore come only from the record in "pointer".
        QVERIFY(writeFile(QStringLiteral("/opt/apps/target/info"), R"({"appid": "no-such-app"})"));
        const QStringList expected{
            "/usr/share/applications/target.desktop -> "
            "/opt/apps/target/entries/applications/target.desktop",
            "/usr/share/icons/hicolor/48x48/apps/shared.png -> /opt/apps/beta" + icon};
        // The second pass meets the links of the first and has to arrive at the same ones without
        // logging a failure.
        for (int run = 0; run < 2; ++run) {
            CommandStubs stubs;
            QCOMPARE(stubs.runProgram().exitCode, 0);
            QCOMPARE(linksWrittenToSystem(), expected);
            QCOMPARE(programLines(stubs), QStringList{kBanner});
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
        // Holds a two-byte and a three-byte UTF-8 character, neither of which the C locale's ASCII
        // can express. A conversion through the locale would change the name or lose it.
        const QByteArray name = "caf\xc3\xa9-\xe5\x90\x8d.desktop";
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        const QByteArray source = "/opt/apps/viewer/entries/applications/" + name;
        QVERIFY(writeFile(QString::fromUtf8(source), "x"));
        CommandStubs stubs;
        QProcessEnvironment env = stubs.environment();
        // LC_ALL overrides the other two. All three are set so that no value from the test's own
        // environment remains.
        for (const char *variable : {"LANG", "LC_ALL", "LC_CTYPE"})
            env.insert(QString::fromLatin1(variable), locale);
        QCOMPARE(stubs.runProgram({}, env).exitCode, 0);
        // Compared as bytes, so a target that merely looks the same when printed does not pass.
        QCOMPARE(linkContent(QString::fromUtf8("/usr/share/applications/" + name)), source);
    }

    void failedLinkIsLoggedBeforeTheBanner()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/v.desktop"), "x"));
        // A directory in the link's place makes the link fail. The run reports that in one line
        // and still ends with exit code 0.
        QVERIFY(QDir().mkpath(QStringLiteral("/usr/share/applications/v.desktop")));
        CommandStubs stubs;
        QCOMPARE(stubs.runProgram().exitCode, 0);
        QCOMPARE(stubs.logLines(),
                 wholeRun(0, {"link failed \"/opt/apps/viewer/entries/applications/v.desktop\" => "
                              "\"/usr/share/applications/v.desktop\" -1"}));
    }

    void packagesFileSurvivesAnApplicationsComingAndGoing()
    {
        const QString packaged =
            QStringLiteral("/usr/share/applications/editor-of-a-package.desktop");
        const QByteArray packageBytes = "[Desktop Entry]\nName=The package's own\n";
        // A regular file, not a link, stands where the application's entry would go. It must be
        // there before the first run to cause the clash.
        QVERIFY(writeFile(packaged, packageBytes));
        QVERIFY(installApp(QStringLiteral("editor"), R"({"appid": "editor"})"));
        const QString shipped =
            QStringLiteral("/opt/apps/editor/entries/applications/editor-of-a-package.desktop");
        QVERIFY(writeFile(shipped, "[Desktop Entry]\nName=The application's\n"));

        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        QCOMPARE(fileContent(packaged), packageBytes);
        // One failure line and no other: the clash is reported, and the bytes checked above show
        // that the file was not replaced.
        QCOMPARE(programLines(first).filter(QStringLiteral("link failed")),
                 QStringList{"link failed \"" + shipped + "\" => \"" + packaged + "\" -1"});

        // With the application gone there is a reason to clean up under its entry's name, but the
        // program has no link there. The package's file has to outlive this run too.
        QVERIFY(QDir(QStringLiteral("/opt/apps/editor")).removeRecursively());
        CommandStubs second;
        QCOMPARE(second.runProgram().exitCode, 0);
        QCOMPARE(fileContent(packaged), packageBytes);
        QCOMPARE(linksWrittenToSystem(), QStringList());
    }

    void withdrawnAutostartPermissionTakesEffect_data()
    {
        QTest::addColumn<QByteArray>("updatedInfo");
        // The paths of the links, without their targets, that the second run has to remove.
        QTest::addColumn<QStringList>("gone");
        const QString autostart = QStringLiteral("/etc/xdg/autostart/starter.desktop");
        const QString desktop = QStringLiteral("/usr/share/applications/starter.desktop");
        QTest::newRow("set to false")
            << QByteArray(R"({"appid": "starter", "permissions": {"autostart": false}})")
            << QStringList{autostart};
        QTest::newRow("dropped") << QByteArray(R"({"appid": "starter"})") << QStringList{autostart};
        // Only the JSON boolean grants the permission: a string, even "true", counts as not
        // granted.
        QTest::newRow("the string true")
            << QByteArray(R"({"appid": "starter", "permissions": {"autostart": "true"}})")
            << QStringList{autostart};
        // No application has these entries any more: every link of the program's into them goes.
        QTest::newRow("record passed over for its identifier")
            << QByteArray(R"({"appid": "", "permissions": {"autostart": false}})")
            << QStringList{autostart, desktop};
    }
    void withdrawnAutostartPermissionTakesEffect()
    {
        QFETCH(QByteArray, updatedInfo);
        QFETCH(QStringList, gone);
        const QByteArray granted = R"({"appid": "%1", "permissions": {"autostart": true}})";
        for (const char *app : {"starter", "other"}) {
            // The replacement works in place, so it is done on a copy and the template stays whole
            // for the next name.
            QVERIFY(installApp(QLatin1String(app), QByteArray(granted).replace("%1", app)));
            QVERIFY(writeFile(
                QStringLiteral("/opt/apps/%1/entries/autostart/%1.desktop").arg(QLatin1String(app)),
                "x"));
        }
        // A second kind of link for "starter", so that the rows can tell losing autostart alone
        // from losing everything.
        QVERIFY(writeFile(QStringLiteral("/opt/apps/starter/entries/applications/starter.desktop"),
                          "x"));
        const QString administrators = QStringLiteral("/etc/xdg/autostart/administrators.desktop");
        QVERIFY(writeFile(administrators, "the administrator's own"));
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        // By hand: one more link into its autostart entries, deeper down, and one elsewhere into
        // it. Neither has the shape of the program's links: they are the administrator's.
        QVERIFY(QDir().mkpath(QStringLiteral("/etc/xdg/autostart/by-hand")));
        QVERIFY(QFile::link(QStringLiteral("/opt/apps/starter/entries/autostart/starter.desktop"),
                            QStringLiteral("/etc/xdg/autostart/by-hand/starter.desktop")));
        QVERIFY(
            QFile::link(QStringLiteral("/opt/apps/starter/entries/applications/starter.desktop"),
                        QStringLiteral("/etc/xdg/autostart/by-hand/not-autostart.desktop")));
        // Taken after the links made by hand, so any of them that it lists must also be there
        // after the second run.
        const QStringList before = linksWrittenToSystem();
        // Without this check, a first run that never made the link would let its later absence
        // pass as a withdrawal.
        QVERIFY(before.contains("/etc/xdg/autostart/starter.desktop -> "
                                "/opt/apps/starter/entries/autostart/starter.desktop"));

        QVERIFY(writeFile(QStringLiteral("/opt/apps/starter/info"), updatedInfo));
        CommandStubs second;
        QCOMPARE(second.runProgram().exitCode, 0);
        QStringList expected;
        // The part left of " -> " is the link's own path, the form in which `gone` names it. The
        // others keep their order for the comparison.
        for (const QString &link : before)
            if (!gone.contains(link.section(QStringLiteral(" -> "), 0, 0)))
                expected.append(link);
        // Makes sure that each path in `gone` matched exactly one link. A misspelt one would
        // otherwise leave `expected` too long and blur the cause of a failure.
        QCOMPARE(expected.size(), before.size() - gone.size());
        QCOMPARE(linksWrittenToSystem(), expected);
        QCOMPARE(fileContent(administrators), QByteArray("the administrator's own"));
        // "other" keeps its permission in every row, so its link shows that the withdrawal is
        // limited to one application.
        QCOMPARE(linkContent(QStringLiteral("/etc/xdg/autostart/other.desktop")),
                 QByteArray("/opt/apps/other/entries/autostart/other.desktop"));
    }

    void autostartWithdrawnOnlyByItsOwnRecord_data()
    {
        // The directory of another record that names "starter", listed before or after starter's.
        QTest::addColumn<QString>("otherDir");
        QTest::addColumn<QByteArray>("ownInfo");
        QTest::addColumn<bool>("withdrawn");
        const QByteArray granted = R"({"appid": "starter", "permissions": {"autostart": true}})";
        const QByteArray lacking = R"({"appid": "starter"})";
        // The names set the order: "third" sorts after "starter" and "first" before it. The
        // permission must survive both ways, so neither the first nor the last record read may
        // decide alone.
        QTest::newRow("another directory's record, listed after") << "third" << granted << false;
        QTest::newRow("another directory's record, listed before") << "first" << granted << false;
        QTest::newRow("its own record") << "third" << lacking << true;
    }
    void autostartWithdrawnOnlyByItsOwnRecord()
    {
        QFETCH(QString, otherDir);
        QFETCH(QByteArray, ownInfo);
        QFETCH(bool, withdrawn);
        QVERIFY(installApp(QStringLiteral("starter"),
                           R"({"appid": "starter", "permissions": {"autostart": true}})"));
        const QString entry = QStringLiteral("/opt/apps/starter/entries/autostart/starter.desktop");
        const QString link = QStringLiteral("/etc/xdg/autostart/starter.desktop");
        QVERIFY(writeFile(entry, "x"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/starter/entries/applications/starter.desktop"),
                          "x"));
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        QCOMPARE(linkContent(link), entry.toUtf8());
        const QStringList before = linksWrittenToSystem();

        // A record elsewhere that names starter links its entries as before but withdraws nothing;
        // only starter's own record can.
        QVERIFY(installApp(otherDir, R"({"appid": "starter"})"));
        // Written in every row, though in the first two it grants the same permission again. What
        // differs there is only the new record beside it.
        QVERIFY(writeFile(QStringLiteral("/opt/apps/starter/info"), ownInfo));
        CommandStubs second;
        QCOMPARE(second.runProgram().exitCode, 0);
        QStringList expected = before;
        // Only the autostart link may go. The one under applications stays even when starter's own
        // record lacks the permission.
        if (withdrawn)
            expected.removeAll(link + QStringLiteral(" -> ") + entry);
        QCOMPARE(linksWrittenToSystem(), expected);
    }

    void treeDeeperThanTheSoftLimitIsLinkedWhole_data()
    {
        QTest::addColumn<QString>("limits");
        QTest::addColumn<bool>("linked");
        // The values are soft:hard. The tree is 200 levels deep, so with 64:4096 the walk can have
        // a descriptor open per level once the soft limit is raised, while 64:64 leaves nothing to
        // raise.
        QTest::newRow("soft limit below the depth") << QStringLiteral("--nofile=64:4096") << true;
        QTest::newRow("hard limit below the depth") << QStringLiteral("--nofile=64:64") << false;
    }
    void treeDeeperThanTheSoftLimitIsLinkedWhole()
    {
        QFETCH(QString, limits);
        QFETCH(bool, linked);
        QVERIFY(installApp(QStringLiteral("deep"), R"({"appid": "deep"})"));
        QString relative;
        // 200 times "d/" is 400 characters, well within the path limit, so the number of open
        // files is the only obstacle here.
        for (int level = 0; level < 200; ++level)
            relative += QStringLiteral("d/");
        QVERIFY(writeFile(QStringLiteral("/opt/apps/deep/entries/help/") + relative +
                              QStringLiteral("bottom.page"),
                          "x"));
        CommandStubs stubs;
        stubs.showOperatorLines();
        const ProgramRun run = stubs.runProgramUnder({QStringLiteral("/usr/bin/prlimit"), limits});
        QCOMPARE(run.exitCode, 0);
        const QString bottom =
            QStringLiteral("/usr/share/help/") + relative + QStringLiteral("bottom.page");
        if (linked) {
            QCOMPARE(linkContent(bottom), (QStringLiteral("/opt/apps/deep/entries/help/") +
                                           relative + QStringLiteral("bottom.page"))
                                              .toUtf8());
            QCOMPARE(programLines(stubs).filter(QStringLiteral("not entered")), QStringList());
        } else {
            // Where even the hard limit is too low, the operator hears where the walk stopped.
            QCOMPARE(linkContent(bottom), QByteArray());
            const QStringList lines = programLines(stubs).filter(QStringLiteral("not entered"));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(QLatin1String("Too many open files")),
                     qPrintable(lines.first()));
        }
    }

    void treeFifteenThousandLevelsDeepOnASmallStack()
    {
        QVERIFY(installDeepTree());
        CommandStubs stubs;
        // The limit is in KiB: 512 KiB over 15,000 levels is about 35 bytes a level, too little
        // for a walk that calls itself once per level. The exec puts the program in the shell's
        // place, so the exit code is its own.
        const ProgramRun run =
            stubs.runProgramUnder({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                                   QStringLiteral("ulimit -s 512; exec \"$0\"")});

        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Comes after the deep tree in catalogue order, so this link shows that the walk returned
        // and the run went on.
        QCOMPARE(linkContent(QStringLiteral("/usr/share/applications/later.desktop")),
                 QByteArray("/opt/apps/later/entries/applications/later.desktop"));
        // The short path inside the same tree has to be linked, although the bottom of that tree
        // cannot be.
        const QString near =
            QStringLiteral("d/").repeated(kNearLevel) + QStringLiteral("near.page");
        QCOMPARE(linkContent(QStringLiteral("/usr/share/help/") + near),
                 (QStringLiteral("/opt/apps/deep/entries/help/") + near).toUtf8());
        // The bottom's path is longer than a link may hold: it has its failure line, and only it.
        const QString bottom =
            QStringLiteral("d/").repeated(kDepth) + QStringLiteral("bottom.page");
        QCOMPARE(programLines(stubs).filter(QStringLiteral("link failed")),
                 QStringList{"link failed \"/opt/apps/deep/entries/help/" + bottom +
                             "\" => \"/usr/share/help/" + bottom + "\" -1"});
    }

    void treeFifteenThousandLevelsDeepPreviewedOnASmallStack()
    {
        QVERIFY(installDeepTree());
        CommandStubs stubs;
        // The option is part of the shell's text, after "$0". The stack limit is the same as for
        // the real run, as the preview must cope with the same depth.
        const ProgramRun run =
            stubs.runProgramUnder({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                                   QStringLiteral("ulimit -s 512; exec \"$0\" --dry-run")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const QStringList lines =
            QString::fromUtf8(run.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(
            lines.contains(QStringLiteral("link /usr/share/applications/later.desktop -> "
                                          "/opt/apps/later/entries/applications/later.desktop")));
        // The preview tells the failure the run has, not a link it cannot make.
        const QString bottom =
            QStringLiteral("d/").repeated(kDepth) + QStringLiteral("bottom.page");
        // Matches the name anywhere in a line. Exactly one line may mention the file, so it cannot
        // be listed both as a link and as a failure.
        const QStringList bottomLines = lines.filter(QStringLiteral("bottom.page"));
        QCOMPARE(bottomLines.size(), 1);
        const QString line = bottomLines.first();
        QCOMPARE(line.section(QLatin1Char(' '), 0, 0), QStringLiteral("fail"));
        // Takes what follows the last colon, which is why the expected text starts with a space.
        QCOMPARE(line.section(QLatin1Char(':'), -1), QStringLiteral(" File name too long"));
        // Compared whole only after the parts, so that a failure does not print 60,000 characters.
        QVERIFY(line == "fail /usr/share/help/" + bottom + " -> /opt/apps/deep/entries/help/" +
                            bottom + ": File name too long");
    }

    void completesWithoutAShell()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        CommandStubs stubs;
        // Without bash none of the commands can be started. The test therefore asks only that the
        // program ends normally and logs its banner once.
        stubs.removeTool(QStringLiteral("bash"));
        const ProgramRun run = stubs.runProgram();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(stubs.logLines().count(kBanner), 1);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc is included because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RunSequenceTest)
#include "run_sequence_test.moc"
