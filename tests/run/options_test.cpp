/*
 * Runs the entrylinker program over a prepared tree of applications and system links, and checks
 * its exit status, output, log and effect on that tree. The usual sequence is setup, snapshot,
 * run, comparison; the snapshot has to come after the last setup step, or the setup's own files
 * would look like the program's changes. Tests with a _data slot run once for each row it adds.
 * Others start several runs one after another over the same tree, because a later run depends on
 * what an earlier one left there. Each run gets its own CommandStubs object, so that its log can
 * be read apart from the other runs' logs.
 */
#include "run_output.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <unistd.h>

namespace
{

// Written as "place -> target", the form in which linksWrittenToSystem() lists a link. The tests
// look it up as a whole list element, so a difference in spacing or path would make the lookup
// fail.
const QString kViewerLink = QStringLiteral("/usr/share/applications/viewer.desktop -> "
                                           "/opt/apps/viewer/entries/applications/viewer.desktop");

/// What a command line makes the program start, as the stand-ins log it.
enum class Starts {
    TheRun,          // the whole run: what it starts is other tests' concern
    TheSweepsFinds,  // the dry run asks the compiler and dpkg, lists with the sweep's find
    CompilerAndDpkg, // the compiler, and dpkg for an unmarked link of the program's that would go
    Nothing,         // no command at all: the log holds standard error alone
};

} // namespace

// The macro specialises a template in the global namespace, so it has to stand outside the
// anonymous namespace and after the full definition of the enum. It lets Starts be the type of a
// test data column.
Q_DECLARE_METATYPE(Starts)

// The command line: what each option does, and that only a real run changes anything.
class OptionsTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the slot of the same name without _data, which then runs once for
    // each row. Every row has to fill the six columns in order, with the types that the QFETCH
    // lines name; a plain string literal is stored as a QString.
    void eachArgumentDoesWhatItSays_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Matched without the multiline option, so ^ and $ refer to the whole output and not to
        // each line. A dot does not match a line break, which is why "(.*\n)*" is used to skip any
        // number of complete lines.
        QTest::addColumn<QString>("output"); // a regular expression for standard output
        QTest::addColumn<Starts>("starts");
        QTest::addColumn<QStringList>("errors"); // standard error, exactly, where nothing starts
        QTest::addColumn<bool>("changes");
        QTest::newRow("none") << QStringList() << 0 << "^$" << Starts::TheRun << QStringList()
                              << true;
        // These are the words dpkg passes to a package's postinst script. The row expects just
        // what the row without arguments expects: a full run that changes the system.
        QTest::newRow("configure 1.0") << QStringList{"configure", "1.0"} << 0 << "^$"
                                       << Starts::TheRun << QStringList() << true;
        for (const char *help : {"-h", "--help"})
            QTest::newRow(help)
                << QStringList{help} << 0
                << "^Usage: entrylinker \\[OPTION\\]\n(.*\n)*See entrylinker\\(8\\)\\.\n$"
                << Starts::Nothing << QStringList() << false;
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "^entrylinker \\d+\\.\\d+\\.\\d+\n$"
            << Starts::Nothing << QStringList() << false;
        // Exit status 0 although there is work to do: the setup leaves one link to make and one
        // dangling link. The expression picks out the line for the viewer link and demands that
        // the summary comes last.
        for (const char *dryRun : {"-n", "--dry-run"})
            QTest::newRow(dryRun) << QStringList{dryRun} << 0
                                  << "^(.*\n)*link /usr/share/applications/viewer\\.desktop -> "
                                     "/opt/apps/viewer/entries/applications/viewer\\.desktop\n"
                                     "(.*\n)*dry run: [^\n]*nothing was changed\n$"
                                  << Starts::TheSweepsFinds << QStringList() << false;
        // The same preview as --dry-run, but the pending work now shows in the exit status: 1
        // where --dry-run gives 0.
        QTest::newRow("--check") << QStringList{"--check"} << 1
                                 << "^(.*\n)*link /usr/share/applications/viewer\\.desktop -> "
                                    "(.*\n)*dry run: [^\n]*nothing was changed\n$"
                                 << Starts::TheSweepsFinds << QStringList() << false;
        // The output has to begin with the unlink line, so no line about linking the viewer's
        // entry may come before it. The one link counted is gone.desktop, since the viewer's entry
        // has not been linked at this point.
        QTest::newRow("--unlink-all --dry-run")
            << QStringList{"--unlink-all", "--dry-run"} << 0
            << "^unlink /usr/share/applications/gone\\.desktop\n(refresh .*\n)+"
               "dry run: [^\n]*1 other link to remove[^\n]*nothing was changed\n$"
            << Starts::CompilerAndDpkg << QStringList() << false;
        // With --check a usage error gives status 3 and also a line on standard output, where a
        // monitor reads. The rows below show the same mistake without --check: status 2, and the
        // message on standard error alone.
        QTest::newRow("--check with an unknown option")
            << QStringList{"--check", "--bogus"} << 3
            << "^ENTRYLINKER UNKNOWN - unknown option '--bogus'\n$" << Starts::Nothing
            << QStringList{QStringLiteral("entrylinker: unknown option '--bogus'"),
                           "Try 'entrylinker --help'."}
            << false;
        for (const char *unknown : {"--bogus", "-x"})
            QTest::newRow(unknown)
                << QStringList{QLatin1String(unknown)} << 2 << "^$" << Starts::Nothing
                << QStringList{QStringLiteral("entrylinker: unknown option '%1'").arg(unknown),
                               "Try 'entrylinker --help'."}
                << false;
    }
    // Builds one tree for all rows: an application whose entry is not linked yet, and a link whose
    // application does not exist. A real run thus has something to make and something to remove,
    // and a run that should change nothing has two ways to be caught.
    void eachArgumentDoesWhatItSays()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(Starts, starts);
        QFETCH(QStringList, errors);
        QFETCH(bool, changes);
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop"), "x"));
        // The target is never created here, so the link dangles. QFile::link() fails when the
        // link's name is taken, so a row can only start if gone.desktop from the row before is no
        // longer there.
        QVERIFY(QFile::link(QStringLiteral("/opt/apps/gone/entries/applications/gone.desktop"),
                            QStringLiteral("/usr/share/applications/gone.desktop")));
        const QStringList before = systemSnapshot();

        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram(arguments);

        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(QRegularExpression(output).match(QString::fromUtf8(run.standardOutput)).hasMatch(),
                 run.standardOutput.constData());
        // The rows differ in how strictly the log is compared. For a full run nothing is compared
        // here; for the others the list has to match exactly, order included.
        switch (starts) {
        case Starts::TheRun:
            break;
        case Starts::TheSweepsFinds: {
            // The compiler is asked first, then one find command follows for each sweep directory,
            // in the order expectedSweepDirectories() gives them.
            QStringList expected{"gcc -dumpmachine"};
            for (const QString &dir : expectedSweepDirectories())
                expected.append(expectedSweepCommand(dir));
            // dpkg is asked too, once, when an unmarked link of the program's goes.
            QStringList started = stubs.commandLines();
            // Only the first match is taken out, so a second dpkg query would stay in the list and
            // fail the comparison below. If there was no query, nothing is removed and the
            // comparison still holds. The doubled backslashes stand for a single backslash in the
            // logged command.
            started.removeOne(
                QStringLiteral("dpkg-query -W -f '${db:Status-Status}\\n${db-fsys:Files}'"));
            QCOMPARE(started, expected);
            break;
        }
        case Starts::CompilerAndDpkg:
            QCOMPARE(stubs.commandLines(),
                     QStringList({"gcc -dumpmachine",
                                  "dpkg-query -W -f '${db:Status-Status}\\n${db-fsys:Files}'"}));
            break;
        case Starts::Nothing:
            // The log is compared as a whole, so a started command would show up as an extra line.
            // For --bogus it has to be exactly two lines, for --version none.
            QCOMPARE(stubs.logLines(), errors); // and no command started
            break;
        }
        if (changes) {
            QVERIFY(linksWrittenToSystem().contains(kViewerLink));
            // The list is joined first because contains() on a string list compares whole
            // elements, while on one string it finds the name anywhere, whether as a link's place
            // or as its target.
            QVERIFY(!linksWrittenToSystem()
                         .join(QLatin1Char('\n'))
                         .contains(QLatin1String("gone.desktop")));
        } else {
            QCOMPARE(systemSnapshot(), before);
        }
    }

    // What --check's status tells a monitor, over a system a real run has settled and then one
    // change to it; the check itself changes nothing.
    void checkStatusTellsAMonitor_data()
    {
        // Holds one or more phrases, which the test looks for with contains(). A row can therefore
        // combine changes, as "new entry, package file" does; a phrase that the test does not look
        // for would change nothing.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing to do") << QString() << 0;
        QTest::newRow("a link to make") << "new entry" << 1;
        QTest::newRow("an own dead link to sweep") << "application removed" << 1;
        QTest::newRow("a place kept") << "package file" << 2;
        QTest::newRow("an untrusted file") << "untrusted file" << 2;
        QTest::newRow("an application passed over") << "no info" << 2;
        // The higher status wins: the link to make alone would give 1, the kept place alone gives
        // 2, and together they give 2.
        QTest::newRow("a link to make and a place kept") << "new entry, package file" << 2;
    }
    // Goes through four runs over one tree: a real run to settle it, --check after the change, a
    // real run again, and a last --check. The statuses mean something only because the first run
    // leaves no work, so that what --check then finds comes from the row's change.
    void checkStatusTellsAMonitor()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        const QString entries = QStringLiteral("/opt/apps/viewer/entries/applications/");
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(writeFile(entries + QStringLiteral("viewer.desktop"), "x"));
        // A second application, so that the row "application removed" can delete one and leave its
        // link dangling while the viewer stays in place.
        QVERIFY(installApp(QStringLiteral("extra"), R"({"appid": "extra"})"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/extra/entries/applications/extra.desktop"), "x"));
        CommandStubs settle;
        // Links both entries. Without this run every row would have links to make, and "nothing to
        // do" could not give 0.
        QCOMPARE(settle.runProgram().exitCode, 0);
        if (change.contains(QLatin1String("new entry")))
            QVERIFY(writeFile(entries + QStringLiteral("new.desktop"), "x"));
        if (change.contains(QLatin1String("application removed")))
            QVERIFY(QDir(QStringLiteral("/opt/apps/extra")).removeRecursively());
        // The application offers an entry whose place is already taken by an ordinary file. The
        // program leaves that file alone, so the condition lasts beyond the next real run.
        if (change.contains(QLatin1String("package file"))) {
            QVERIFY(writeFile(entries + QStringLiteral("packaged.desktop"), "x"));
            QVERIFY(writeFile(QStringLiteral("/usr/share/applications/packaged.desktop"), "p"));
        }
        if (change.contains(QLatin1String("untrusted file"))) {
            QVERIFY(writeFile(entries + QStringLiteral("users.desktop"), "x"));
            // Gives the entry to user and group 1000. Changing a file's owner to another user
            // needs privilege, so this step fails unless the test runs as root.
            QVERIFY(::chown(QFile::encodeName(entries + QStringLiteral("users.desktop")), 1000,
                            1000) == 0);
        }
        // Makes an application directory that has entries but no info file, which the program
        // passes over.
        if (change.contains(QLatin1String("no info")))
            QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/noinfo/entries")));
        // Taken after the change and before the check, so that a difference found later can only
        // come from the check.
        const QStringList before = systemSnapshot();
        CommandStubs check;
        const ProgramRun run = check.runProgram({QStringLiteral("--check")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, status);
        QCOMPARE(systemSnapshot(), before);
        // A real run then settles what it can; the check after it agrees.
        CommandStubs real;
        // A real run exits with 0 even where places are kept or applications passed over; only
        // --check turns these into a status.
        QCOMPARE(real.runProgram().exitCode, 0);
        CommandStubs again;
        // A status of 1 means work that a real run can do, so it falls to 0. A status of 2 stays:
        // for "new entry, package file" the real run makes the new link, but the package's file
        // still holds the other place. A status of 0 stays 0.
        QCOMPARE(again.runProgram({QStringLiteral("--check")}).exitCode, status == 1 ? 0 : status);
    }

    // What a monitor reads: --check's status, and its first line, which states it with the counts;
    // the preview's lines follow, the summary last. Each row starts from a system a real run has
    // settled.
    void checkFirstLineStatesTheStatus_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output"); // the shell's redirection of standard output, if any
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("firstLine"); // empty: nothing on standard output
        // The argument list shared by the rows that run --check alone. The rows that redirect
        // standard output have to use it too, because the test writes --check into their shell
        // command itself.
        const QStringList check{QStringLiteral("--check")};
        QTest::newRow("nothing to do") << QString() << check << QString() << 0
                                       << "ENTRYLINKER OK - nothing to do | changes=0 attention=0";
        QTest::newRow("a change")
            << "new entry" << check << QString() << 1
            << "ENTRYLINKER WARNING - a run would change 1 place | changes=1 attention=0";
        // Both kinds of work count towards one number: one link to make and one dangling link to
        // sweep give changes=2, and "place" becomes "places".
        QTest::newRow("two changes")
            << "new entry, own dead link" << check << QString() << 1
            << "ENTRYLINKER WARNING - a run would change 2 places | changes=2 attention=0";
        QTest::newRow("a place kept")
            << "package file" << check << QString() << 2
            << "ENTRYLINKER CRITICAL - 1 needs attention | changes=0 attention=1";
        // The status follows the two kept places, but the count still reports the pending link:
        // changes=1 beside attention=2. The verb changes with the number as well, from "needs" to
        // "need".
        QTest::newRow("two places kept and a change")
            << "package file, second package file, new entry" << check << QString() << 2
            << "ENTRYLINKER CRITICAL - 2 need attention | changes=1 attention=2";
        QTest::newRow("the last run's cache tools complained")
            << "complaints" << check << QString() << 2
            << "ENTRYLINKER CRITICAL - 1 needs attention | changes=0 attention=1";
        QTest::newRow("a usage error with --check")
            << QString() << QStringList{"--check", "--bogus"} << QString() << 3
            << "ENTRYLINKER UNKNOWN - unknown option '--bogus'";
        // A hexadecimal escape takes in as many hex digits as follow it, and g is not one, so the
        // argument holds the single byte 0x1b before "gus". The expected line shows it as the four
        // characters \x1b. Since --check comes last here, the row also demands that it counts
        // after an earlier bad option.
        QTest::newRow("a usage error before --check, its control byte escaped")
            << QString() << QStringList{"--bo\x1bgus", "--dry-run", "--check"} << QString() << 3
            << "ENTRYLINKER UNKNOWN - unknown option '--bo\\x1bgus'";
        // Writing to /dev/full fails as on a device without space. The pending link would give
        // status 1, but a check that cannot deliver its lines has to give 3. The test captures
        // nothing from standard output, so the first line is empty.
        QTest::newRow("lines that cannot be written: /dev/full")
            << "new entry" << check << ">/dev/full" << 3 << QString();
        // The shell's >&- closes the descriptor before the program starts, so that writing fails
        // for a different reason than on a full device, with the same status expected.
        QTest::newRow("lines that cannot be written: standard output closed")
            << "new entry" << check << ">&-" << 3 << QString();
    }
    void checkFirstLineStatesTheStatus()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(int, status);
        QFETCH(QString, firstLine);
        const QString entries = QStringLiteral("/opt/apps/viewer/entries/applications/");
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(writeFile(entries + QStringLiteral("viewer.desktop"), "x"));
        CommandStubs settle;
        // The tool has to be replaced before the settling run, because that run is the one that
        // starts it and keeps the complaint. The later check only reads what was kept.
        if (change.contains(QLatin1String("complaints")))
            settle.setTool(QStringLiteral("update-mime-database"),
                           "echo 'Unknown media type in type x-bad/x-bad' >&2; exit 1");
        QCOMPARE(settle.runProgram().exitCode, 0);
        if (change.contains(QLatin1String("new entry")))
            QVERIFY(writeFile(entries + QStringLiteral("new.desktop"), "x"));
        if (change.contains(QLatin1String("own dead link")))
            QVERIFY(QFile::link(QStringLiteral("/opt/apps/gone/entries/applications/gone.desktop"),
                                QStringLiteral("/usr/share/applications/gone.desktop")));
        // Turns each phrase into a file name, such as second-package-file.desktop, so that two
        // kept places do not collide.
        for (const char *name : {"package file", "second package file"}) {
            const QString file =
                QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-'));
            // "package file" is also part of "second package file", so a plain search would find
            // the first phrase inside the second. The expression accepts a phrase only at the
            // start of the text or after a comma and a space.
            if (!change.contains(
                    QRegularExpression(QStringLiteral("(^|, )") + QLatin1String(name))))
                continue;
            QVERIFY(writeFile(entries + file + QStringLiteral(".desktop"), "x"));
            QVERIFY(writeFile(QStringLiteral("/usr/share/applications/") + file +
                                  QStringLiteral(".desktop"),
                              "the package's"));
        }
        const QStringList before = systemSnapshot();

        CommandStubs check;
        // With a redirection, the shell starts the program: the words after the -c text become $0
        // and onwards, so "$0" is the program and exec puts it in the shell's place. This branch
        // does not use the row's arguments.
        const ProgramRun run =
            output.isEmpty()
                ? check.runProgram(arguments)
                : check.runProgramUnder({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                         QStringLiteral("exec \"$0\" --check ") + output});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, status);
        const QStringList lines = outputLines(run);
        // value(0) returns an empty string for an empty list, so rows with unwritable output
        // compare equal to their empty first line instead of reading past the end.
        QCOMPARE(lines.value(0), firstLine);
        // Calling last() needs at least one line. The comparison above makes sure of it, since
        // every row with a status below 3 expects a first line that is not empty, and a failed
        // comparison leaves the function.
        if (status < 3) {
            QVERIFY2(lines.last().startsWith(QLatin1String("dry run: ")), qPrintable(lines.last()));
            // The search is case-sensitive, so it counts the status line and not the program's
            // name in lower case. The status may be stated just once.
            QCOMPARE(lines.filter(QStringLiteral("ENTRYLINKER ")).size(), 1);
        } else if (!firstLine.isEmpty()) {
            QCOMPARE(lines.size(), 1); // a usage error: nothing was looked at
        }
        QCOMPARE(systemSnapshot(), before);
    }

    // A real run keeps how often its cache tools complained beside its lock; a dry run starts no
    // tool, reads it and warns, so that --check calls for attention; only a real run writes it,
    // and the next clean one clears the call.
    void complaintsOfTheLastRunReachTheCheck()
    {
        const QString kept = QStringLiteral("/run/entrylinker.complaints");
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop"), "x"));
        // The result is ignored because the file need not exist; all that matters is that it is
        // absent when the dry runs start.
        QFile::remove(kept);
        // No file is no complaint: the check sees only the link to make.
        for (const auto &[arguments, status] : {std::pair{"--dry-run", 0}, {"--check", 1}}) {
            CommandStubs dry;
            dry.setTool(QStringLiteral("glib-compile-schemas"), "echo never run >&2; exit 1");
            QCOMPARE(dry.runProgram({QLatin1String(arguments)}).exitCode, status);
            QVERIFY2(!QFileInfo::exists(kept), arguments);
        }
        CommandStubs complaining;
        // These two lines come with exit status 0, so they are counted by line. The tool below
        // prints nothing and exits with 3, which counts as one complaint, whatever the number.
        // That makes 2 + 1 = 3.
        complaining.setTool(QStringLiteral("glib-compile-schemas"),
                            "printf 'a.gschema.xml: This entire file has been ignored\\n"
                            "b.gschema.xml: This entire file has been ignored\\n' >&2");
        complaining.setTool(QStringLiteral("update-desktop-database"), "exit 3");
        QCOMPARE(complaining.runProgram().exitCode, 0);
        QCOMPARE(fileContent(kept), QByteArray("3\n")); // two lines, and one failure
        const QFileInfo file(kept);
        QCOMPARE(file.ownerId(), 0u);
        // QFileInfo also reports the rights of the current user, which depend on who runs the
        // test. They are masked out, and what is left has to be mode 0644: writable by the owner,
        // readable by everyone.
        QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // No file with this suffix may be left beside the kept one when the run has ended.
        QVERIFY(!QFileInfo::exists(kept + QStringLiteral(".new")));

        CommandStubs check;
        check.showOperatorLines();
        const ProgramRun checked = check.runProgram({QStringLiteral("--check")});
        // The complaining run already made the link, so changes is 0 and the status comes from the
        // kept number alone. Three complaints count as one matter for attention; the number itself
        // appears only in the log line.
        QCOMPARE(checked.exitCode, 2);
        QCOMPARE(
            outputLines(checked).value(0),
            QStringLiteral("ENTRYLINKER CRITICAL - 1 needs attention | changes=0 attention=1"));
        QCOMPARE(check.logLines().filter(QStringLiteral("cache tools")),
                 QStringList{QStringLiteral("entrylinker: the last run's cache tools complained 3 "
                                            "times; see the journal")});
        QVERIFY(check.toolCalls().isEmpty()); // and no tool was started

        CommandStubs clean;
        QCOMPARE(clean.runProgram().exitCode, 0);
        QCOMPARE(fileContent(kept), QByteArray("0\n"));
        CommandStubs again;
        QCOMPARE(again.runProgram({QStringLiteral("--check")}).exitCode, 0);
    }

    // A preview whose lines cannot be written says so on standard error and fails, with --check
    // the status that it could not run; a real run, which writes nothing there, exits with 0.
    void unwritablePreviewFails_data()
    {
        // A single string rather than a list, because it is pasted into a shell command: the shell
        // splits "--unlink-all --dry-run" into two arguments, and an empty string adds none.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("output"); // the shell's redirection of standard output
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("errors"); // the program's own lines on standard error
        // The part after the last colon is the system's text for the failed write, so the two
        // lists tell a full device from a closed descriptor.
        const QStringList full{
            QStringLiteral("entrylinker: cannot write the preview: No space left on device")};
        const QStringList closed{
            QStringLiteral("entrylinker: cannot write the preview: Bad file descriptor")};
        QTest::newRow("--dry-run, a full device") << "--dry-run"
                                                  << ">/dev/full" << 1 << full;
        QTest::newRow("--check, a full device") << "--check"
                                                << ">/dev/full" << 3 << full;
        QTest::newRow("--unlink-all --dry-run, a full device") << "--unlink-all --dry-run"
                                                               << ">/dev/full" << 1 << full;
        QTest::newRow("--dry-run, closed") << "--dry-run"
                                           << ">&-" << 1 << closed;
        QTest::newRow("--check, closed") << "--check"
                                         << ">&-" << 3 << closed;
        QTest::newRow("a real run, a full device") << ""
                                                   << ">/dev/full" << 0 << QStringList();
        QTest::newRow("a real run, closed") << ""
                                            << ">&-" << 0 << QStringList();
    }
    void unwritablePreviewFails()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, output);
        QFETCH(int, status);
        QFETCH(QStringList, errors);
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop"), "x"));
        const QStringList before = systemSnapshot();
        CommandStubs stubs;
        stubs.showOperatorLines();
        const ProgramRun run =
            stubs.runProgramUnder({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                   QStringLiteral("exec \"$0\" %1 %2").arg(arguments, output)});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, status);
        // The stand-ins' lines left out, and the real run's own, which tell what it did.
        QStringList told;
        for (const QString &line : stubs.logLines())
            if (!line.startsWith(QLatin1String("bash [")) &&
                !line.startsWith(QLatin1String("entrylinker: summary: ")) &&
                line != QLatin1String("entrylinker: application entries linked, refreshing "
                                      "system caches"))
                told.append(line);
        QCOMPARE(told, errors);
        // In these rows the nonzero statuses belong to previews and the zero ones to real runs. A
        // real run must still have made its link although standard output could not be written.
        if (status != 0)
            QCOMPARE(systemSnapshot(), before);
        else
            QVERIFY(linksWrittenToSystem().contains(kViewerLink));
    }

    // Every kind of change at once: the dry run's lines first, then a real run, which must do
    // exactly what they said.
    void dryRunTellsWhatTheRunDoes()
    {
        const QString share = QStringLiteral("/usr/share/applications/");
        // Builds the path of an entry from application and file name: entry("new", "new.desktop")
        // gives /opt/apps/new/entries/applications/new.desktop.
        const auto entry = [](const char *app, const char *file) {
            return QStringLiteral("/opt/apps/%1/entries/applications/%2")
                .arg(QLatin1String(app), QLatin1String(file));
        };
        for (const char *app : {"new", "replacer", "keeper", "right", "helpful"})
            QVERIFY(installApp(QLatin1String(app), "{\"appid\": \"" + QByteArray(app) + "\"}"));
        QVERIFY(writeFile(entry("new", "new.desktop"), "new"));
        QVERIFY(writeFile(entry("replacer", "copied.desktop"), "copied"));
        // The file has the same content as the application's entry and is kept all the same: equal
        // content does not allow the program to replace a file that is not its link.
        QVERIFY(writeFile(share + QStringLiteral("copied.desktop"), "copied")); // kept
        // A live link of this program's shape, into entries no application lists: replaced.
        QVERIFY(writeFile(entry("replacer", "relinked.desktop"), "relinked"));
        // The old target has to exist. Without it the link would dangle, and would no longer test
        // the replacing of a live one.
        QVERIFY(writeFile(entry(".old", "relinked.desktop"), "old"));
        QVERIFY(QFile::link(entry(".old", "relinked.desktop"),
                            share + QStringLiteral("relinked.desktop")));
        QVERIFY(writeFile(entry("keeper", "packaged.desktop"), "the application's"));
        QVERIFY(writeFile(share + QStringLiteral("packaged.desktop"), "the package's"));
        QVERIFY(writeFile(entry("right", "right.desktop"), "right"));
        QVERIFY(
            QFile::link(entry("right", "right.desktop"), share + QStringLiteral("right.desktop")));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/helpful/entries/help/C/helpful/index.page"),
                          "help"));
        QVERIFY(installApp(QStringLiteral("broken"), "{\"appid\": "));
        QVERIFY(QDir().mkpath(QStringLiteral("/opt/apps/noinfo")));
        QVERIFY(QFile::link(entry("gone", "gone.desktop"), share + QStringLiteral("gone.desktop")));
        // An application whose autostart permission an update took away, with its old link.
        QVERIFY(installApp(QStringLiteral("starter"), R"({"appid": "starter"})"));
        const QString autostart =
            QStringLiteral("/opt/apps/starter/entries/autostart/starter.desktop");
        QVERIFY(writeFile(autostart, "starter"));
        QVERIFY(QFile::link(autostart, QStringLiteral("/etc/xdg/autostart/starter.desktop")));
        // Stays mounted over both runs, so that preview and real run meet the same obstacle for
        // the help page. It is undone after the real run.
        QVERIFY(mountReadOnly(QStringLiteral("/usr/share/help")));
        const QStringList before = systemSnapshot();
        const QStringList linksBefore = linksWrittenToSystem();

        CommandStubs dry;
        // The preview has to come first, because the real run uses up the work that the preview
        // describes.
        const ProgramRun preview = dry.runProgram({QStringLiteral("--dry-run")});
        QCOMPARE(preview.exitCode, 0);
        QCOMPARE(systemSnapshot(), before); // the dry run wrote nothing
        const QStringList lines = outputLines(preview);

        CommandStubs real;
        real.showOperatorLines();
        QCOMPARE(real.runProgram().exitCode, 0);
        const QStringList linksAfter = linksWrittenToSystem();
        QCOMPARE(QProcess::execute(QStringLiteral("/bin/umount"), {"/usr/share/help"}), 0);

        // Made and replaced: the links that are new after the run.
        QStringList madeAndReplaced =
            linesOf(lines, QStringLiteral("link")) + linesOf(lines, QStringLiteral("replace"));
        // The links made and the links replaced were appended as two groups, so they are sorted
        // together before the comparison. Here they are new.desktop and relinked.desktop; the
        // latter counts as new because its target, and so its whole line, has changed.
        madeAndReplaced.sort();
        QCOMPARE(madeAndReplaced, linesNotIn(linksAfter, linksBefore));
        QCOMPARE(
            linesOf(lines, QStringLiteral("replace")),
            QStringList{share + "relinked.desktop -> " + entry("replacer", "relinked.desktop")});
        // Swept and withdrawn: the links that are gone after it.
        QStringList gone;
        QStringList placesAfter;
        // Keeps only the part before the arrow, the link's place. A replaced link has the same
        // place before and after, and this is how it is told from a removed one.
        for (const QString &link : linksAfter)
            placesAfter.append(link.section(QStringLiteral(" -> "), 0, 0));
        // Three lines are missing after the run: gone.desktop, starter.desktop and the old line of
        // relinked.desktop. The place of the last is still taken, so it is skipped and two remain.
        for (const QString &link : linesNotIn(linksBefore, linksAfter))
            if (!placesAfter.contains(link.section(QStringLiteral(" -> "), 0, 0)))
                gone.append(link.section(QStringLiteral(" -> "), 0, 0)); // not just replaced
        QStringList sweptAndWithdrawn =
            linesOf(lines, QStringLiteral("sweep")) + linesOf(lines, QStringLiteral("withdraw"));
        // Sweeping comes first in the joined list, but its path begins with /usr and the withdrawn
        // one with /etc. Sorting puts the /etc path in front.
        sweptAndWithdrawn.sort();
        QCOMPARE(sweptAndWithdrawn, gone);
        QCOMPARE(linesOf(lines, QStringLiteral("sweep")), QStringList{share + "gone.desktop"});
        QCOMPARE(linesOf(lines, QStringLiteral("withdraw")),
                 QStringList{"/etc/xdg/autostart/starter.desktop"});
        // Kept and failed: the failure lines, each with its reason right after it.
        const QStringList log = real.logLines();
        // Brings the real run's log into the same "keep" and "fail" lines as the preview, so that
        // linesOf() can read both and they can be compared directly.
        const QStringList failures = failuresOfLog(log);
        QCOMPARE(failures.filter(QStringLiteral("<no reason>")), QStringList());
        const QStringList kept = linesOf(failures, QStringLiteral("keep"));
        const QStringList failed = linesOf(failures, QStringLiteral("fail"));
        QCOMPARE(linesOf(lines, QStringLiteral("keep")), kept);
        QCOMPARE(kept, QStringList({share + "copied.desktop: another file is there",
                                    share + "packaged.desktop: another file is there"}));
        QCOMPARE(linesOf(lines, QStringLiteral("fail")), failed);
        QCOMPARE(failed, QStringList{"/usr/share/help/C/helpful/index.page -> "
                                     "/opt/apps/helpful/entries/help/C/helpful/index.page: "
                                     "Read-only file system"});
        QCOMPARE(fileContent(share + QStringLiteral("packaged.desktop")),
                 QByteArray("the package's"));
        // The applications passed over, by name and why, in both.
        QCOMPARE(linesOf(lines, QStringLiteral("skip")),
                 QStringList(
                     {"/opt/apps/broken: info is not a JSON object", "/opt/apps/noinfo: no info"}));
        QCOMPARE(
            log.filter(QRegularExpression(QStringLiteral("^entrylinker: passed over "))),
            QStringList({"entrylinker: passed over /opt/apps/broken: info is not a JSON object",
                         "entrylinker: passed over /opt/apps/noinfo: no info"}));
        QCOMPARE(linesOf(lines, QStringLiteral("refresh")),
                 QStringList({"glib-compile-schemas /usr/share/glib-2.0/schemas/",
                              "update-desktop-database -q", "update-icon-caches /usr/share/icons/*",
                              "update-mime-database -V /usr/share/mime"}));
        // The six applications are new, replacer, keeper, right, helpful and starter; broken and
        // noinfo are passed over. One link is made (new), one replaced (relinked), one already
        // right, two places are kept (copied and packaged) and the help page fails. Preview and
        // real run have to give the same text here; only the part after it differs in wording.
        const QString counts = QStringLiteral(
            "6 applications linked, 2 passed over; 1 link made, 1 replaced, 1 already right, "
            "2 kept because another file is there, 1 failed; 0 untrusted");
        QCOMPARE(lines.last(), QStringLiteral("dry run: ") + counts +
                                   QStringLiteral("; 1 dangling link to sweep, 1 autostart link "
                                                  "to withdraw, 0 other links to "
                                                  "remove, 0 empty directories to remove; "
                                                  "nothing was changed"));
        QCOMPARE(log.filter(QStringLiteral("summary:")),
                 QStringList{"entrylinker: summary: " + counts +
                             "; 1 dangling link swept, 1 autostart link withdrawn, 0 other "
                             "links removed, 0 empty directories removed"});
        // Each link removed is told at info level.
        QCOMPARE(log.filter(QStringLiteral("removed the dangling link")),
                 QStringList{"entrylinker: removed the dangling link " + share + "gone.desktop"});
    }

    void unprivilegedRunHearsWhy()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop"), "x"));
        const QStringList before = systemSnapshot();
        // Starts the program as user and group 65534. Clearing the supplementary groups matters
        // too, since otherwise it would keep the group rights of whoever runs the test.
        const QStringList asNobody{QStringLiteral("/usr/bin/setpriv"),
                                   QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups")};
        CommandStubs stubs;
        stubs.showOperatorLines();
        const ProgramRun run = stubs.runProgramUnder(asNobody);
        // Even a run that could not make its link exits with 0; the log is the only place that
        // tells of the failure.
        QCOMPARE(run.exitCode, 0);
        const QStringList log = stubs.logLines();
        QCOMPARE(log.value(0),
                 QStringLiteral(
                     "entrylinker: not running as root: the system directories cannot change"));
        const auto failure =
            log.indexOf("link failed \"/opt/apps/viewer/entries/applications/viewer.desktop\" => "
                        "\"/usr/share/applications/viewer.desktop\" -1");
        // indexOf() returns -1 when the line is missing, and 0 would mean it came before the
        // message about not running as root. Only a later position is right, and the reason has to
        // stand on the very next line.
        QVERIFY(failure > 0);
        QCOMPARE(log.value(failure + 1),
                 QStringLiteral("entrylinker: failed /usr/share/applications/viewer.desktop -> "
                                "/opt/apps/viewer/entries/applications/viewer.desktop: "
                                "Permission denied"));
        QCOMPARE(systemSnapshot(), before);
    }
};

// Uses a main function with a QCoreApplication, so no display is needed. The .moc file is included
// after it because the class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(OptionsTest)
#include "options_test.moc"
