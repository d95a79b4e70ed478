#include "run_output.h"
#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString kAlpha = QStringLiteral("/opt/apps/alpha");
const QString kBeta = QStringLiteral("/opt/apps/beta");
/// A directory of uid 1000's, outside every application, that an entry may come to lead to.
const QString kUsersDirectory = QStringLiteral("/opt/home-u");
/// An administrator's alias of beta's entry: into the applications root, but not the program's.
const QString kAdminsAlias = QStringLiteral("/usr/share/applications/alias.desktop");
const QString kAdminsAliasContent =
    QStringLiteral("/opt/apps/beta/entries/applications/beta.desktop");

const QByteArray kGrantingInfo = R"({"appid": "alpha", "permissions": {"autostart": true}})";
const QByteArray kDenyingInfo = R"({"appid": "alpha", "permissions": {"autostart": false}})";

/// What changes in /opt/apps between two runs.
enum class Drift {
    None,               ///< nothing: only the run differs
    KdeBecameUsersLink, ///< alpha's entries/applications/kde4 a link to the user's directory
    KdeBecameRelativeUsersLink, ///< the same through "../../../../home-u"
    KdeBecameOthersLink,        ///< the same to a directory of beta's
    FileBecameFifo,             ///< alpha's applications/alpha.desktop a FIFO
    SizeBecameAlias,            ///< alpha's icons/hicolor/16x16@2 a link to 16x16 beside it
    AliasBecameSize,            ///< and a real directory again
    InfoInvalid,                ///< alpha's info not JSON: passed over
    ApplicationRemoved,         ///< alpha gone
    AutostartRevoked,           ///< alpha's info no longer grants autostart
    RootWritableByUser,         ///< /opt/apps owned by uid 1000
};

/// One drift and what the dry run before the next run tells of it: its lines of the kinds in
/// kToldKinds, sorted.
struct DriftStep {
    Drift drift = Drift::None;
    QStringList told;
};

/// The dry run's lines that a drift must account for: links made and removed, and why.
const QStringList kToldKinds{"link",  "replace", "keep", "fail",      "remove", "withdraw",
                             "sweep", "unlink",  "skip", "untrusted", "refuse"};
/// The dry run's lines that name a link that goes.
const QStringList kRemovalKinds{"remove", "withdraw", "sweep", "unlink"};
/// The dry run's lines that name a change at all.
const QStringList kChangeKinds{"link", "replace", "remove", "withdraw", "sweep", "unlink"};

bool writeEntry(const QString &app, const QString &subPath)
{
    return writeFile(app + QStringLiteral("/entries/") + subPath, "x");
}

/// Two applications with a few files each: alpha with entries below a subdirectory, a file, an
/// icon in two sizes, an autostart entry it grants and a GConf file where the sweep does not go;
/// beta with a file and a directory that alpha's entries may come to lead to. An administrator's
/// alias of beta's entry stands beside them.
bool setUpApplications()
{
    return installApp(QStringLiteral("alpha"), kGrantingInfo) &&
           writeEntry(kAlpha, QStringLiteral("applications/kde4/a.desktop")) &&
           writeEntry(kAlpha, QStringLiteral("applications/alpha.desktop")) &&
           writeEntry(kAlpha, QStringLiteral("icons/hicolor/16x16/apps/x.png")) &&
           writeEntry(kAlpha, QStringLiteral("icons/hicolor/16x16@2/apps/x.png")) &&
           writeEntry(kAlpha, QStringLiteral("autostart/alpha.desktop")) &&
           writeEntry(kAlpha, QStringLiteral("GConf/gsettings/alpha.convert")) &&
           installApp(QStringLiteral("beta"), R"({"appid": "beta"})") &&
           writeEntry(kBeta, QStringLiteral("applications/beta.desktop")) &&
           writeEntry(kBeta, QStringLiteral("applications/other/a.desktop")) &&
           QDir().mkpath(QStringLiteral("/usr/share/applications")) &&
           QFile::link(kAdminsAliasContent, kAdminsAlias);
}

/// Turns alpha's entries/applications/kde4 into a link holding `content`.
bool kdeBecomesLink(const QString &content)
{
    const QString kde = kAlpha + QStringLiteral("/entries/applications/kde4");
    return QDir(kde).removeRecursively() && QFile::link(content, kde);
}

/// Makes the user's directory, holding an a.desktop of its own.
bool makeUsersDirectory()
{
    const QByteArray dir = QFile::encodeName(kUsersDirectory);
    const QByteArray file = dir + "/a.desktop";
    return writeFile(QString::fromUtf8(file), "the user's") &&
           ::chown(dir.constData(), 1000, 1000) == 0 && ::chown(file.constData(), 1000, 1000) == 0;
}

bool drift(Drift drift)
{
    const QString size = kAlpha + QStringLiteral("/entries/icons/hicolor/16x16@2");
    switch (drift) {
    case Drift::None:
        return true;
    case Drift::KdeBecameUsersLink:
        return makeUsersDirectory() && kdeBecomesLink(kUsersDirectory);
    case Drift::KdeBecameRelativeUsersLink:
        // From entries/applications: up to /opt, then down into the user's directory.
        return makeUsersDirectory() && kdeBecomesLink(QStringLiteral("../../../../home-u"));
    case Drift::KdeBecameOthersLink:
        return kdeBecomesLink(kBeta + QStringLiteral("/entries/applications/other"));
    case Drift::FileBecameFifo: {
        const QString file = kAlpha + QStringLiteral("/entries/applications/alpha.desktop");
        return QFile::remove(file) && ::mkfifo(QFile::encodeName(file).constData(), 0644) == 0;
    }
    case Drift::SizeBecameAlias:
        return QDir(size).removeRecursively() && QFile::link(QStringLiteral("16x16"), size);
    case Drift::AliasBecameSize:
        return QFile::remove(size) && writeFile(size + QStringLiteral("/apps/x.png"), "x");
    case Drift::InfoInvalid:
        return writeFile(kAlpha + QStringLiteral("/info"), "{bad");
    case Drift::ApplicationRemoved:
        return QDir(kAlpha).removeRecursively();
    case Drift::AutostartRevoked:
        return writeFile(kAlpha + QStringLiteral("/info"), kDenyingInfo);
    case Drift::RootWritableByUser:
        return ::chown("/opt/apps", 1000, 1000) == 0;
    }
    return false;
}

/// The program's links written to the system, "PATH -> CONTENT", sorted: every link into the
/// applications root but the administrator's alias.
QStringList ownLinks()
{
    const QString alias = kAdminsAlias + QStringLiteral(" -> ") + kAdminsAliasContent;
    QStringList own;
    // A directory alias is placed with its own relative content, and carries the mark.
    for (const QString &line : linksWrittenToSystem())
        if ((line.section(QStringLiteral(" -> "), 1).startsWith(QLatin1String("/opt/apps/")) ||
             carriesTheMark(line.section(QStringLiteral(" -> "), 0, 0))) &&
            line != alias)
            own.append(line);
    return own;
}

QStringList pathsOf(const QStringList &links)
{
    QStringList paths;
    for (const QString &link : links)
        paths.append(link.section(QStringLiteral(" -> "), 0, 0));
    return paths;
}

/// The links written to the system that lead, followed, into the user's directory.
QStringList linksIntoUsersDirectory()
{
    QStringList found;
    for (const QString &path : pathsOf(linksWrittenToSystem())) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real == kUsersDirectory || real.startsWith(kUsersDirectory + QLatin1Char('/')))
            found.append(path);
    }
    return found;
}

/// The dry run's lines of the kinds in `words`, sorted.
QStringList linesOfKinds(const QStringList &lines, const QStringList &words)
{
    QStringList found;
    for (const QString &line : lines)
        if (words.contains(line.section(QLatin1Char(' '), 0, 0)))
            found.append(line);
    found.sort();
    return found;
}

/// The paths that a dry run's lines say go, sorted; a path told twice is there twice.
QStringList removedByDryRun(const QStringList &lines)
{
    QStringList paths;
    for (const QString &line : linesOfKinds(lines, kRemovalKinds)) {
        const QString rest = line.section(QLatin1Char(' '), 1);
        paths.append(line.startsWith(QLatin1String("remove "))
                         ? rest.left(rest.lastIndexOf(QStringLiteral(": ")))
                         : rest);
    }
    paths.sort();
    return paths;
}

/// The paths of the links that a real run's log says went, sorted; one told twice is there
/// twice. Empty directories are not links.
QStringList removedByRun(const QStringList &log)
{
    static const QRegularExpression removal(
        QStringLiteral("^entrylinker: (?:removed the dangling link |autostart permission "
                       "withdrawn, removed |unlinked |removed (?!the empty directory ))(/.*?)(?:: "
                       "[^/]*)?$"));
    QStringList paths;
    for (const QString &line : log) {
        const QRegularExpressionMatch match = removal.match(line);
        if (match.hasMatch())
            paths.append(match.captured(1));
    }
    paths.sort();
    return paths;
}

/// The lines of a real run's log that a dry run tells as "skip" and "untrusted", in its words,
/// sorted.
QStringList loggedAsDryRunLines(const QStringList &log)
{
    QStringList lines;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("entrylinker: passed over ")))
            lines.append(QStringLiteral("skip ") + line.mid(25));
        else if (line.startsWith(QLatin1String("entrylinker: untrusted ")))
            lines.append(QStringLiteral("untrusted ") + line.mid(23));
    }
    lines.sort();
    return lines;
}

/// The program's links that a run on a clean system gives for the applications as they stand
/// after the first `count` steps of `steps`, run with `arguments`; the system is left dirty.
QStringList freshLinks(const QList<DriftStep> &steps, int count, const QStringList &arguments)
{
    if (!resetSystemSandbox() || !setUpApplications())
        return {QStringLiteral("<setup failed>")};
    for (int i = 0; i < count; ++i)
        if (!drift(steps.at(i).drift))
            return {QStringLiteral("<drift failed>")};
    CommandStubs stubs;
    const ProgramRun run = stubs.runProgram(arguments);
    if (!run.finished || run.exitCode != 0)
        return {QStringLiteral("<fresh run failed>")};
    return ownLinks();
}

// strace, to make one system call of the program meet an error.
const QString kStrace = QStringLiteral("/usr/bin/strace");
/// Each log line with its level first, so that warnings can be told apart.
const QString kLevelledLines = QStringLiteral("QT_MESSAGE_PATTERN=%{type} %{category}: %{message}");

/// One run of the program under strace with `tracing`, the trace written to `output`.
ProgramRun runTraced(CommandStubs &stubs, const QStringList &tracing,
                     const QString &output = QStringLiteral("/dev/null"))
{
    // The leak checker cannot work under a tracer and would fail the run at exit.
    const QString sanitizerOptions =
        qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0");
    return stubs.runProgramUnder(QStringList{kStrace, QStringLiteral("-qq"), QStringLiteral("-o"),
                                             output, QStringLiteral("-E"),
                                             QStringLiteral("ASAN_OPTIONS=") + sanitizerOptions,
                                             QStringLiteral("-E"), kLevelledLines} +
                                 tracing);
}

/// The calls `call` that `filter` lets through in a run without faults, as strace shows them,
/// in order; empty when that run failed.
QStringList tracedCalls(const QStringList &filter, const QString &call)
{
    const QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    CommandStubs stubs;
    const ProgramRun run = runTraced(
        stubs, filter + QStringList{QStringLiteral("-e"), QStringLiteral("trace=") + call}, trace);
    if (!dir.isValid() || !run.finished || run.exitCode != 0)
        return {};
    QStringList calls;
    for (const QString &line : QString::fromUtf8(fileContent(trace)).split(QLatin1Char('\n')))
        if (line.startsWith(call + QLatin1Char('(')))
            calls.append(line);
    return calls;
}

/// An application whose tree a fault may meet in several ways: an info, a subdirectory, a file
/// beside it, an icon, and a directory of help pages that one getdents64 call does not list
/// whole; and another beside it.
bool setUpForFaults()
{
    if (!installApp(QStringLiteral("alpha"), R"({"appid": "alpha"})") ||
        !writeEntry(kAlpha, QStringLiteral("applications/kde4/a.desktop")) ||
        !writeEntry(kAlpha, QStringLiteral("applications/alpha.desktop")) ||
        !writeEntry(kAlpha, QStringLiteral("icons/hicolor/48x48/apps/alpha.png")) ||
        !installApp(QStringLiteral("beta"), R"({"appid": "beta"})") ||
        !writeEntry(kBeta, QStringLiteral("applications/beta.desktop")))
        return false;
    const QString many = kAlpha + QStringLiteral("/entries/help/C/alpha/many/");
    if (!QDir().mkpath(many))
        return false;
    for (int i = 0; i < 2000; ++i) {
        QFile page(many + QStringLiteral("page-%1.page").arg(i, 4, 10, QLatin1Char('0')));
        if (!page.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

/// The lines a run logged at warning level, without their level.
QStringList warningsOf(const CommandStubs &stubs)
{
    QStringList warnings;
    for (const QString &line : stubs.logLines())
        if (line.startsWith(QLatin1String("warning ")))
            warnings.append(line.mid(8));
    return warnings;
}

} // namespace

Q_DECLARE_METATYPE(QList<DriftStep>)

// What runs leave is what a run on a clean system leaves: whatever changed in the applications
// since the last run, one run settles it, tells each removal once as its dry run does, and the
// next run writes nothing. A fault that may pass takes no link away.
class PlanDriftTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void driftSettlesInOneRun_data()
    {
        QTest::addColumn<QList<DriftStep>>("steps");
        QTest::addColumn<QStringList>("arguments"); // of every run after the first
        const QString kdeLink = QStringLiteral("/usr/share/applications/kde4/a.desktop");
        const QString alphaLinks[] = {
            "/etc/xdg/autostart/alpha.desktop",
            "/usr/share/GConf/gsettings/alpha.convert",
            "/usr/share/applications/alpha.desktop",
            "/usr/share/applications/kde4/a.desktop",
            "/usr/share/icons/hicolor/16x16/apps/x.png",
            "/usr/share/icons/hicolor/16x16@2/apps/x.png",
        };
        const QString betaLinks[] = {
            "/usr/share/applications/beta.desktop",
            "/usr/share/applications/other/a.desktop",
        };
        const auto told = [](const QStringList &paths, const QString &before,
                             const QString &after) {
            QStringList lines;
            for (const QString &path : paths)
                lines.append(before + path + after);
            lines.sort();
            return lines;
        };
        const QStringList alpha(std::begin(alphaLinks), std::end(alphaLinks));
        const QStringList all = alpha + QStringList(std::begin(betaLinks), std::end(betaLinks));
        const QStringList none;

        // Its entry leads where no link may show it: the old link goes for that.
        const QString kdeNoLongerAFile =
            QStringLiteral("remove ") + kdeLink + QStringLiteral(": its entry is no longer a file");
        QTest::newRow("a subdirectory turned into a link to a user's directory")
            << QList<DriftStep>{{Drift::KdeBecameUsersLink, {kdeNoLongerAFile}}} << none;
        QTest::newRow("a subdirectory turned into a relative link to a user's directory")
            << QList<DriftStep>{{Drift::KdeBecameRelativeUsersLink, {kdeNoLongerAFile}}} << none;
        QTest::newRow("a subdirectory turned into a link to another application's")
            << QList<DriftStep>{{Drift::KdeBecameOthersLink, {kdeNoLongerAFile}}} << none;
        QTest::newRow("a file turned into a FIFO")
            << QList<DriftStep>{{Drift::FileBecameFifo,
                                 {"remove /usr/share/applications/alpha.desktop: its entry is no "
                                  "longer a file"}}}
            << none;
        // The link to the directory takes the place of the directory made for the old links,
        // and the other way round.
        QTest::newRow("an icon size turned into an alias and back")
            << QList<DriftStep>{{Drift::SizeBecameAlias,
                                 {"link /usr/share/icons/hicolor/16x16@2 -> 16x16",
                                  "remove /usr/share/icons/hicolor/16x16@2/apps/x.png: its entry "
                                  "is no longer "
                                  "a file"}},
                                {Drift::AliasBecameSize,
                                 {"link /usr/share/icons/hicolor/16x16@2/apps/x.png -> "
                                  "/opt/apps/alpha/entries/icons/hicolor/16x16@2/apps/x.png",
                                  "remove /usr/share/icons/hicolor/16x16@2: its entry is no longer "
                                  "a file"}}}
            << none;
        QTest::newRow("an application passed over")
            << QList<DriftStep>{{Drift::InfoInvalid,
                                 told(alpha, "remove ", ": its application is passed over") +
                                     QStringList{"skip /opt/apps/alpha: info is not a JSON "
                                                 "object"}}}
            << none;
        // The sweep takes the dangling links where it goes; the clearing the rest.
        QStringList gone = told(alpha, "sweep ", QString());
        gone.removeAll(QStringLiteral("sweep /usr/share/GConf/gsettings/alpha.convert"));
        gone.append(QStringLiteral(
            "remove /usr/share/GConf/gsettings/alpha.convert: its application is gone"));
        gone.sort();
        QTest::newRow("an application removed")
            << QList<DriftStep>{{Drift::ApplicationRemoved, gone}} << none;
        QTest::newRow("autostart revoked")
            << QList<DriftStep>{{Drift::AutostartRevoked,
                                 {"withdraw /etc/xdg/autostart/alpha.desktop"}}}
            << none;
        QTest::newRow("--unlink-all")
            << QList<DriftStep>{{Drift::None, told(all, "unlink ", QString())}}
            << QStringList{"--unlink-all"};
        QStringList untrusted = told(all, "remove ", ": its entry is not trusted");
        untrusted.append(QStringLiteral("untrusted /opt/apps: can be changed by uid 1000"));
        untrusted.sort();
        QTest::newRow("the applications root writable by a user")
            << QList<DriftStep>{{Drift::RootWritableByUser, untrusted}} << none;
    }
    void driftSettlesInOneRun()
    {
        QFETCH(QList<DriftStep>, steps);
        QFETCH(QStringList, arguments);
        const QString alias = kAdminsAlias + QStringLiteral(" -> ") + kAdminsAliasContent;
        // What a run from a clean system gives after each step, worked out first.
        QList<QStringList> fresh;
        for (int step = 1; step <= steps.size(); ++step)
            fresh.append(freshLinks(steps, step, arguments));

        QVERIFY(resetSystemSandbox());
        QVERIFY(setUpApplications());
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        QVERIFY(!ownLinks().isEmpty());
        QStringList dryArguments = arguments;
        dryArguments.prepend(QStringLiteral("--dry-run"));
        for (int step = 0; step < steps.size(); ++step) {
            const DriftStep &at = steps.at(step);
            QVERIFY(drift(at.drift));
            const QStringList before = ownLinks();
            const QStringList snapshot = systemSnapshot();

            CommandStubs dry;
            const ProgramRun preview = dry.runProgram(dryArguments);
            QCOMPARE(preview.exitCode, 0);
            QCOMPARE(systemSnapshot(), snapshot);
            const QStringList lines = outputLines(preview);
            QCOMPARE(linesOfKinds(lines, kToldKinds), at.told);

            CommandStubs real;
            real.showOperatorLines();
            QCOMPARE(real.runProgram(arguments).exitCode, 0);
            const QStringList after = ownLinks();
            const QStringList log = real.logLines();
            QCOMPARE(after, fresh.at(step));
            QVERIFY(linksWrittenToSystem().contains(alias));
            QCOMPARE(linksIntoUsersDirectory(), QStringList());

            // Each link that went is told once, and the dry run named it, as every link made.
            QStringList gone = pathsOf(before);
            for (const QString &path : pathsOf(after))
                gone.removeAll(path);
            QCOMPARE(removedByRun(log), gone);
            QCOMPARE(removedByDryRun(lines), gone);
            QStringList made = linesNotIn(after, before);
            for (QString &link : made)
                link.prepend(QStringLiteral("link "));
            QStringList madeOrReplaced = linesOfKinds(lines, {"link", "replace"});
            for (QString &line : madeOrReplaced)
                line.replace(QRegularExpression(QStringLiteral("^replace ")),
                             QStringLiteral("link "));
            madeOrReplaced.sort();
            QCOMPARE(madeOrReplaced, made);
            QCOMPARE(loggedAsDryRunLines(log), linesOfKinds(lines, {"skip", "untrusted"}));

            // Settled: the next run has nothing to change and writes nothing.
            const QStringList settled = systemSnapshot();
            CommandStubs dryAgain;
            const ProgramRun again = dryAgain.runProgram(dryArguments);
            QCOMPARE(again.exitCode, 0);
            QCOMPARE(linesOfKinds(outputLines(again), kChangeKinds), QStringList());
            CommandStubs realAgain;
            QCOMPARE(realAgain.runProgram(arguments).exitCode, 0);
            QCOMPARE(systemSnapshot(), settled);
        }
    }

    void faultsKeepLinks_data()
    {
        QTest::addColumn<QStringList>("filter"); // strace options choosing what the fault meets
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("fault"); // strace's inject= setting, after the call
        // When not empty, the fault meets only the first call whose trace holds this text.
        QTest::addColumn<QString>("only");
        QTest::addColumn<QString>("warning");
        QTest::newRow("an info read EIO")
            << QStringList{"-P", "/opt/apps/alpha/info"} << "read"
            << "error=EIO" << QString()
            << "entrylinker: passed over /opt/apps/alpha: info cannot be read: Input/output error";
        QTest::newRow("a listing failing part way")
            << QStringList{"-P", "/opt/apps/alpha/entries/help/C/alpha/many"} << "getdents64"
            << "error=EIO:when=2" << QString()
            << "entrylinker: directory not listed whole: "
               "/opt/apps/alpha/entries/help/C/alpha/many: Input/output error; what was linked "
               "below it stays";
        // strace's -P matches a call made relative to a directory by that directory.
        QTest::newRow("a subdirectory not opened")
            << QStringList{"-P", "/opt/apps/alpha/entries/applications"} << "openat"
            << "error=EMFILE" << QString()
            << "entrylinker: directory not entered: /opt/apps/alpha/entries/applications/kde4: "
               "Too many open files";
        QTest::newRow("a source tree not opened")
            << QStringList{"-P", "/opt/apps/alpha/entries"} << "openat"
            << "error=EMFILE"
            << "\"applications\""
            << "entrylinker: directory not entered: /opt/apps/alpha/entries/applications: Too "
               "many open files";
        // Its listing tells no failure: the program looks again when it listed nothing.
        QTest::newRow("the applications root not listed")
            << QStringList{"-P", "/opt/apps"} << "openat"
            << "error=EMFILE"
            << "\"/opt/apps\""
            << "entrylinker: the applications root /opt/apps cannot be listed: Input/output "
               "error; every link into it stays";
        QTest::newRow("an entries directory not opened")
            << QStringList{"-P", "/opt/apps/alpha"} << "openat"
            << "error=EMFILE"
            << "\"entries\""
            << "entrylinker: directory not entered: /opt/apps/alpha/entries: Too many open files";
    }
    void faultsKeepLinks()
    {
        QFETCH(QStringList, filter);
        QFETCH(QString, call);
        QFETCH(QString, fault);
        QFETCH(QString, only);
        QFETCH(QString, warning);
        if (!QFileInfo(kStrace).isExecutable())
            QSKIP("strace is not installed");
        QVERIFY(setUpForFaults());
        CommandStubs first;
        QCOMPARE(first.runProgram().exitCode, 0);
        const QStringList clean = linksWrittenToSystem();
        QVERIFY(clean.size() > 2000);

        // Counted in a run without the fault, which changes nothing on a settled system.
        const QStringList calls = tracedCalls(filter, call);
        QVERIFY(!calls.isEmpty());
        if (!only.isEmpty()) {
            decltype(calls.size()) at = 0;
            while (at < calls.size() &&
                   !calls.at(at).contains(QStringLiteral(", ") + only + QLatin1Char(',')))
                ++at;
            QVERIFY2(at < calls.size(), qPrintable(calls.join(QLatin1Char('\n'))));
            fault += QStringLiteral(":when=%1").arg(at + 1);
        }
        // A fault on the second getdents64 call lands part way only when there is a third.
        const QRegularExpressionMatch when =
            QRegularExpression(QStringLiteral("when=(\\d+)$")).match(fault);
        if (only.isEmpty() && when.hasMatch())
            QVERIFY2(calls.size() > when.captured(1).toInt(),
                     qPrintable(calls.join(QLatin1Char('\n'))));

        CommandStubs faulted;
        faulted.showOperatorLines();
        const ProgramRun run = runTraced(
            faulted, filter + QStringList{"-e", QStringLiteral("trace=") + call, "-e",
                                          QStringLiteral("inject=%1:%2").arg(call, fault)});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(linksWrittenToSystem(), clean);
        QCOMPARE(warningsOf(faulted), QStringList{warning});

        CommandStubs rerun;
        QCOMPARE(rerun.runProgram().exitCode, 0);
        QCOMPARE(linksWrittenToSystem(), clean);
    }
};

QTEST_GUILESS_MAIN(PlanDriftTest)
#include "plan_drift_test.moc"
