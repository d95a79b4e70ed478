#include "system_test_case.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString kStrace = QStringLiteral("/usr/bin/strace");
const QString kAdministratorsFile =
    QStringLiteral("/usr/share/applications/administrators-own.desktop");
const QByteArray kAdministratorsContent = "the administrator's own";
const QByteArray kDesktopContent = "x";
const QByteArray kPackagesContent = "a package's own file of the same name";

/// A scale of the applications a case installs.
struct Population {
    int apps;
    int files;
};

QString appName(int app)
{
    return QStringLiteral("app%1").arg(app, 2, 10, QLatin1Char('0'));
}

QString desktopEntry(int app, int file)
{
    return QStringLiteral("/opt/apps/%1/entries/applications/%1-%2.desktop")
        .arg(appName(app))
        .arg(file);
}

QString placeOf(const QString &desktopEntry)
{
    return QStringLiteral("/usr/share/applications/") + QFileInfo(desktopEntry).fileName();
}

// Each application has at least three desktop files, an icon in a directory the host lacks and an
// autostart entry. The place of its first desktop file holds a copy of it and that of the second a
// link into the application, both for the runs to replace; that of the third holds what is not
// theirs to replace: a package's file, or for every other application a live link to /etc/passwd.
bool populate(const Population &population)
{
    for (int app = 0; app < population.apps; ++app) {
        const QString name = appName(app);
        const QString entries = QStringLiteral("/opt/apps/") + name + QStringLiteral("/entries/");
        if (!installApp(name, R"({"appid": ")" + name.toUtf8() +
                                  "\", \"permissions\": {\"autostart\": true}}") ||
            !writeFile(entries + QStringLiteral("icons/entrylinker-test/48x48/apps/") + name +
                           QStringLiteral(".png"),
                       "png") ||
            !writeFile(entries + QStringLiteral("autostart/") + name + QStringLiteral(".desktop"),
                       "x"))
            return false;
        for (int file = 0; file < population.files; ++file)
            if (!writeFile(desktopEntry(app, file), kDesktopContent))
                return false;
        if (!writeFile(placeOf(desktopEntry(app, 0)), kDesktopContent) ||
            !QFile::link(desktopEntry(app, 2), placeOf(desktopEntry(app, 1))) ||
            !(app % 2 == 0
                  ? writeFile(placeOf(desktopEntry(app, 2)), kPackagesContent)
                  : QFile::link(QStringLiteral("/etc/passwd"), placeOf(desktopEntry(app, 2)))))
            return false;
    }
    return writeFile(kAdministratorsFile, kAdministratorsContent);
}

/// What no run may do, one line each: lose the administrator's file, lose a file or link it was
/// to replace other than by the right link, touch one it was to keep, or leave anything under a
/// staging name behind.
QStringList damage(const Population &population)
{
    QStringList found;
    if (fileContent(kAdministratorsFile) != kAdministratorsContent)
        found.append(QStringLiteral("lost ") + kAdministratorsFile);
    for (int app = 0; app < population.apps; ++app) {
        const QString copy = placeOf(desktopEntry(app, 0));
        if (linkContent(copy).isEmpty() ? fileContent(copy) != kDesktopContent
                                        : linkContent(copy) != desktopEntry(app, 0).toUtf8())
            found.append(QStringLiteral("lost ") + copy);
        const QString link = placeOf(desktopEntry(app, 1));
        if (linkContent(link) != desktopEntry(app, 1).toUtf8() &&
            linkContent(link) != desktopEntry(app, 2).toUtf8())
            found.append(QStringLiteral("lost ") + link);
        const QString kept = placeOf(desktopEntry(app, 2));
        if (app % 2 == 0 ? fileContent(kept) != kPackagesContent
                         : linkContent(kept) != QByteArray("/etc/passwd"))
            found.append(QStringLiteral("lost ") + kept);
    }
    for (const QString &dir :
         {QStringLiteral("/usr/share/applications"), QStringLiteral("/usr/share/icons"),
          QStringLiteral("/etc/xdg/autostart")}) {
        QDirIterator names(dir, {QStringLiteral(".entrylinker-*")},
                           QDir::AllEntries | QDir::System | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (names.hasNext())
            found.append(QStringLiteral("left ") + names.next());
    }
    return found;
}

/// How many links a clean run leaves: one per file but the kept ones, each application's icon and
/// autostart entry, and the links to /etc/passwd that were kept.
int expectedLinkCount(const Population &population)
{
    return population.apps * (population.files + 1) + population.apps / 2;
}

/// The failure lines each run logs for the places it keeps.
QStringList keptPlaceLines(const Population &population)
{
    QStringList lines;
    for (int app = 0; app < population.apps; ++app)
        lines.append(QStringLiteral("link failed \"%1\" => \"%2\" -1")
                         .arg(desktopEntry(app, 2), placeOf(desktopEntry(app, 2))));
    lines.sort();
    return lines;
}

/// The links a run without any fault writes for `population`; the system is left freshly
/// populated again for the faulted run.
QStringList cleanRunLinks(const Population &population)
{
    if (!resetSystemSandbox() || !populate(population))
        return {QStringLiteral("<setup failed>")};
    CommandStubs stubs;
    const ProgramRun run = stubs.runProgram();
    const QStringList links = linksWrittenToSystem();
    if (!run.finished || run.exitCode != 0)
        return {QStringLiteral("<clean run failed>")};
    if (!resetSystemSandbox() || !populate(population))
        return {QStringLiteral("<setup failed>")};
    return links;
}

/// The links after one more run with no fault, which must mend whatever a faulted run left.
QStringList linksAfterRerun()
{
    CommandStubs stubs;
    const ProgramRun run = stubs.runProgram();
    if (!run.finished || run.exitCode != 0)
        return {QStringLiteral("<rerun failed>")};
    return linksWrittenToSystem();
}

QStringList failureLines(const CommandStubs &stubs)
{
    // Runs side by side share the log, and another writer's bytes may land in front of a line.
    QStringList lines;
    for (const QString &line : stubs.logLines()) {
        const auto at = line.indexOf(QLatin1String("link failed "));
        if (at >= 0)
            lines.append(line.mid(at));
    }
    lines.sort();
    return lines;
}

QStringList linksUnder(const QStringList &links, const QString &dir, bool inside)
{
    QStringList chosen;
    for (const QString &link : links)
        if (link.startsWith(dir + QLatin1Char('/')) == inside)
            chosen.append(link);
    return chosen;
}

/// strace options that make `call` meet `fault` (an inject= setting such as "error=EIO:when=2").
QStringList injecting(const QString &call, const QString &fault)
{
    return {QStringLiteral("-e"), QStringLiteral("trace=") + call, QStringLiteral("-e"),
            QStringLiteral("inject=%1:%2").arg(call, fault)};
}

/// One run of the program under strace with `tracing`.
ProgramRun runTraced(CommandStubs &stubs, const QStringList &tracing)
{
    // The leak checker cannot work under a tracer and would fail the run at exit.
    QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
    sanitizerOptions += QStringLiteral(":detect_leaks=0");
    return stubs.runProgramUnder(QStringList{kStrace, QStringLiteral("-qq"), QStringLiteral("-o"),
                                             QStringLiteral("/dev/null"), QStringLiteral("-E"),
                                             QStringLiteral("ASAN_OPTIONS=") + sanitizerOptions} +
                                 tracing);
}

/// The lines of `lines` that `others` lacks.
QStringList difference(const QStringList &lines, const QStringList &others)
{
    QStringList result;
    for (const QString &line : lines)
        if (!others.contains(line))
            result.append(line);
    return result;
}

// Creates `depth` nested directories "d" below `dir` and a file at the bottom, walking down by
// descriptor since the whole path is far longer than PATH_MAX.
bool makeDeepTree(const QString &dir, int depth)
{
    if (!QDir().mkpath(dir))
        return false;
    int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        const int child = ::mkdirat(fd, "d", 0755) == 0
                              ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : -1;
        ::close(fd);
        fd = child;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "bottom.desktop", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    return file >= 0 && ::close(file) == 0;
}

bool createFileNamed(const QByteArray &dir, const QByteArray &name)
{
    const int fd = ::open((dir + '/' + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace

// The program under faults from outside: whatever happens to one run, it exits with 0, costs no
// file it was not to replace, leaves no staging link, and the next clean run makes the same links
// as if nothing had happened.
class SystemFaultsTest : public SystemTestCase
{
    Q_OBJECT

private Q_SLOTS:

    void readOnlyTargetDirectory()
    {
        const Population population{3, 3};
        const QString readOnly = QStringLiteral("/usr/share/applications");
        const QStringList reference = cleanRunLinks(population);
        QCOMPARE(reference.size(), expectedLinkCount(population));
        const QStringList before = linksWrittenToSystem();
        QVERIFY(runMount({"--bind", readOnly, readOnly}));
        QVERIFY(runMount({"-o", "remount,bind,ro", readOnly}));

        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram();
        QCOMPARE(QProcess::execute(QStringLiteral("/bin/umount"), {readOnly}), 0);

        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QStringList expectedFailures;
        for (int app = 0; app < population.apps; ++app)
            for (int file = 0; file < population.files; ++file)
                expectedFailures.append(
                    QStringLiteral("link failed \"%1\" => \"%2\" -1")
                        .arg(desktopEntry(app, file), placeOf(desktopEntry(app, file))));
        expectedFailures.sort();
        QCOMPARE(failureLines(stubs), expectedFailures);
        QStringList expectedLinks =
            linksUnder(reference, readOnly, false) + linksUnder(before, readOnly, true);
        expectedLinks.sort();
        QCOMPARE(linksWrittenToSystem(), expectedLinks);
        QCOMPARE(damage(population), QStringList());

        QCOMPARE(linksAfterRerun(), reference);
        QCOMPARE(damage(population), QStringList());
    }

    void concurrentRunsAgree()
    {
        const Population population{30, 20};
        const QStringList reference = cleanRunLinks(population);
        QCOMPARE(reference.size(), expectedLinkCount(population));
        const QStringList before = linksWrittenToSystem();
        for (int round = 0; round < 5; ++round) {
            if (round > 0)
                QVERIFY(resetSystemSandbox() && populate(population));
            CommandStubs stubs;
            QProcess first;
            QProcess second;
            stubs.startProgram(first);
            stubs.startProgram(second);
            for (QProcess *run : {&first, &second}) {
                QVERIFY(run->waitForFinished(600000));
                QCOMPARE(run->exitStatus(), QProcess::NormalExit);
                QCOMPARE(run->exitCode(), 0);
            }
            // Each run finishes every place, whichever of them got there first.
            const QStringList links = linksWrittenToSystem();
            QCOMPARE(difference(difference(links, reference), before), QStringList());
            QCOMPARE(difference(reference, links), QStringList());
            QStringList kept = keptPlaceLines(population) + keptPlaceLines(population);
            kept.sort();
            QCOMPARE(failureLines(stubs), kept);
            QCOMPARE(damage(population), QStringList());
            QCOMPARE(linksAfterRerun(), reference);
        }
    }

    void killedRunIsMendedByTheNext_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("when");
        // Three applications make six replacements and at least thirteen link calls.
        for (const int when : {1, 4, 6})
            QTest::addRow("renameat2 %d", when) << QStringLiteral("renameat2") << when;
        for (const int when : {1, 2, 7, 13})
            QTest::addRow("symlink %d", when) << QStringLiteral("symlink") << when;
        QTest::newRow("mkdir 1") << QStringLiteral("mkdir") << 1;
    }
    void killedRunIsMendedByTheNext()
    {
        QFETCH(QString, call);
        QFETCH(int, when);
        if (!QFileInfo(kStrace).isExecutable())
            QSKIP("strace is not installed");
        const Population population{3, 3};
        const QStringList reference = cleanRunLinks(population);
        CommandStubs stubs;
        const ProgramRun run =
            runTraced(stubs, injecting(call, QStringLiteral("signal=SIGKILL:when=%1").arg(when)));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, -1); // the kill did happen
        const QStringList left = damage(population);
        QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^lost "))), QStringList());
        // Killed on entering a swap or a rename, the run leaves its staging name for the next to
        // clear: the new link, or what stood at the place before.
        QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^left "))).size(),
                 call == QLatin1String("renameat2") ? 1 : 0);

        QCOMPARE(linksAfterRerun(), reference);
        QCOMPARE(damage(population), QStringList());
    }

    void injectedErrorsCostNothing_data()
    {
        QTest::addColumn<QStringList>("tracing");
        // Failure lines in all, the kept places' included; -1: some, how many depends on the host.
        QTest::addColumn<int>("failures");
        const auto inject = [](const char *call, const char *fault) {
            return injecting(QLatin1String(call), QLatin1String(fault));
        };
        // Three applications keep three places; each links four files and replaces two of them.
        QTest::newRow("one symlink ENOSPC") << inject("symlink", "error=ENOSPC:when=2") << 1 + 3;
        QTest::newRow("every symlink ENOSPC") << inject("symlink", "error=ENOSPC") << 12 + 3;
        QTest::newRow("one swap EIO") << inject("renameat2", "error=EIO:when=3") << 1 + 3;
        QTest::newRow("every swap EXDEV") << inject("renameat2", "error=EXDEV") << 6 + 3;
        QTest::newRow("every mkdir EACCES") << inject("mkdir", "error=EACCES") << -1;
        // Whether the second readlink looks at a link place depends on the runtime's own calls.
        QTest::newRow("readlink EIO") << inject("readlink", "error=EIO:when=2") << -1;
        QTest::newRow("directory listing EIO") << inject("getdents64", "error=EIO:when=3") << 3;
        QTest::newRow("info unreadable") // the other two keep theirs
            << (QStringList{"-P", "/opt/apps/app01/info"} + inject("openat", "error=EACCES")) << 2;
    }
    void injectedErrorsCostNothing()
    {
        QFETCH(QStringList, tracing);
        QFETCH(int, failures);
        if (!QFileInfo(kStrace).isExecutable())
            QSKIP("strace is not installed");
        const Population population{3, 3};
        const QStringList reference = cleanRunLinks(population);
        CommandStubs stubs;
        const ProgramRun run = runTraced(stubs, tracing);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(damage(population), QStringList());
        if (failures < 0)
            QVERIFY(!failureLines(stubs).isEmpty());
        else
            QCOMPARE(failureLines(stubs).size(), failures);

        QCOMPARE(linksAfterRerun(), reference);
        QCOMPARE(damage(population), QStringList());
    }

    void badInfoIsHarmless_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<bool>("exposed");
        QTest::newRow("20 MB") << QByteArray("{\"appid\": \"bad\", \"padding\": \"") +
                                      QByteArray(20 << 20, 'x') + QByteArray("\"}")
                               << true;
        QTest::newRow("100000 arrays deep") << QByteArray(100000, '[') << false;
        QTest::newRow("deep under the record")
            << R"({"appid": "bad", "deep": )" + QByteArray(100000, '[') << false;
        QTest::newRow("invalid UTF-8") << QByteArray(R"({"appid": "bad)"
                                                     "\xff\xfe"
                                                     R"("})")
                                       << false;
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf"
                                                       R"({"appid": "bad"})")
                                         << true;
        QTest::newRow("duplicate key") << QByteArray(R"({"appid": "bad", "appid": "bad"})") << true;
        QTest::newRow("NUL escaped in the name")
            << QByteArray(R"({"appid": "bad\u0000x"})") << false;
        QTest::newRow("NUL byte after the record") << QByteArray(R"({"appid": "bad"})"
                                                                 "\0garbage",
                                                                 24)
                                                   << false;
    }
    void badInfoIsHarmless()
    {
        QFETCH(QByteArray, info);
        QFETCH(bool, exposed);
        QVERIFY(installApp(QStringLiteral("good"), R"({"appid": "good"})"));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/good/entries/applications/good.desktop"), "x"));
        QVERIFY(installApp(QStringLiteral("bad"), info));
        QVERIFY(writeFile(QStringLiteral("/opt/apps/bad/entries/applications/bad.desktop"), "x"));
        QStringList expected{"/usr/share/applications/good.desktop -> "
                             "/opt/apps/good/entries/applications/good.desktop"};
        if (exposed)
            expected.prepend("/usr/share/applications/bad.desktop -> "
                             "/opt/apps/bad/entries/applications/bad.desktop");
        QCOMPARE(linksAfterRerun(), expected);
    }

    void oddEntryNamesAreHarmless()
    {
        const QByteArray entries = "/opt/apps/odd/entries/applications";
        const QByteArray icons = "/opt/apps/odd/entries/icons";
        QVERIFY(installApp(QStringLiteral("odd"), R"({"appid": "odd"})"));
        QVERIFY(QDir().mkpath(QString::fromLatin1(entries)));
        QVERIFY(QDir().mkpath(QString::fromLatin1(icons)));
        QStringList expected;
        const auto expect = [&](const QByteArray &name) {
            QVERIFY(createFileNamed(entries, name));
            expected.append(QStringLiteral("/usr/share/applications/") + QString::fromUtf8(name) +
                            QStringLiteral(" -> ") + QString::fromUtf8(entries + '/' + name));
        };
        for (int byte = 1; byte < 128; ++byte) {
            const QByteArray name(1, static_cast<char>(byte));
            if (name != "/" && name != ".")
                expect(name); // ":" included: it is no resource path here
        }
        expect(QByteArray(255, 'n'));
        expected.sort();
        // Not UTF-8: what they become is open, only the run must survive them.
        for (int byte = 128; byte < 256; ++byte)
            QVERIFY(createFileNamed(icons, QByteArray(1, static_cast<char>(byte))));
        QVERIFY(createFileNamed(icons, "caf\xe9.png"));
        QVERIFY(makeDeepTree(QString::fromLatin1(entries + "/deep"), 3000));
        QVERIFY(QFile::link(QStringLiteral("."), QString::fromLatin1(entries + "/loop")));
        QVERIFY(QFile::link(QStringLiteral("ping"), QString::fromLatin1(entries + "/pong")));
        QVERIFY(QFile::link(QStringLiteral("pong"), QString::fromLatin1(entries + "/ping")));
        // The program inherits this directory; whatever lands there stays in the private /opt.
        const QString workDir = QStringLiteral("/opt/workdir");
        const QString ownDir = QDir::currentPath();
        QVERIFY(QDir().mkpath(workDir) && QDir::setCurrent(workDir));
        const QStringList links = linksAfterRerun();
        const QStringList again = linksAfterRerun();
        const QStringList leftInWorkDir =
            QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY(QDir::setCurrent(ownDir));

        const QString applications = QStringLiteral("/usr/share/applications");
        QCOMPARE(linksUnder(linksUnder(links, applications, true),
                            applications + QStringLiteral("/deep"), false),
                 expected);
        QCOMPARE(again, links);
        QCOMPARE(linkContent(applications + QStringLiteral("/:")), entries + "/:");
        QCOMPARE(leftInWorkDir, QStringList());
    }
};

QTEST_GUILESS_MAIN(SystemFaultsTest)
#include "system_faults_test.moc"
