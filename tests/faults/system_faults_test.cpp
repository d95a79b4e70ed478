#include "system_test_case.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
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
const QString kStagingPrefix = QStringLiteral(".entrylinker-");
const QString kRunLock = QStringLiteral("/run/entrylinker.lock");
const QString kClearedLine = QStringLiteral("entrylinker: cleared what an interrupted run left: ");

/// A scale of the applications a case installs.
struct Population {
    int apps;
    int files;
    /// How many of them, the last ones, lack the autostart permission a former run's link still
    /// stands for.
    int withdrawals = 0;
};

// Replacements and, for the last application, a withdrawal: both ways of staging.
const Population kKilledPopulation{3, 3, 1};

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

bool withdrawn(const Population &population, int app)
{
    return app >= population.apps - population.withdrawals;
}

/// A link at /usr/share/applications that leads into the application's applications.
QString relativeLinkContent(int app)
{
    return QStringLiteral("../../../opt/apps/%1/entries/applications/%1-2.desktop")
        .arg(appName(app));
}

QString autostartEntry(int app)
{
    return QStringLiteral("/opt/apps/%1/entries/autostart/%1.desktop").arg(appName(app));
}

// Each application has at least three desktop files, an icon in a directory the host lacks and an
// autostart entry. The places of its first two desktop files hold links into the application that
// an earlier run placed (they carry the mark), a relative one and an absolute one, both for the
// runs to replace; that of the third holds what is
// not theirs to replace: a package's file, or for every other application a live link to
// /etc/passwd. A withdrawn application's autostart entry still has the link a former run made.
bool populate(const Population &population)
{
    for (int app = 0; app < population.apps; ++app) {
        const QString name = appName(app);
        const QString entries = QStringLiteral("/opt/apps/") + name + QStringLiteral("/entries/");
        const QByteArray permissions =
            withdrawn(population, app) ? "" : R"(, "permissions": {"autostart": true})";
        if (!installApp(name, R"({"appid": ")" + name.toUtf8() + '"' + permissions + '}') ||
            !writeFile(entries + QStringLiteral("icons/entrylinker-test/48x48/apps/") + name +
                           QStringLiteral(".png"),
                       "png") ||
            !writeFile(autostartEntry(app), "x"))
            return false;
        if (withdrawn(population, app) &&
            !(QDir().mkpath(QStringLiteral("/etc/xdg/autostart")) &&
              QFile::link(autostartEntry(app), QStringLiteral("/etc/xdg/autostart/") + name +
                                                   QStringLiteral(".desktop"))))
            return false;
        for (int file = 0; file < population.files; ++file)
            if (!writeFile(desktopEntry(app, file), kDesktopContent))
                return false;
        // Placed by a run before, so the program's own whatever their form.
        if (!QFile::link(relativeLinkContent(app), placeOf(desktopEntry(app, 0))) ||
            !markAsPlaced(placeOf(desktopEntry(app, 0))) ||
            !QFile::link(desktopEntry(app, 2), placeOf(desktopEntry(app, 1))) ||
            !markAsPlaced(placeOf(desktopEntry(app, 1))) ||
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
        const QString relative = placeOf(desktopEntry(app, 0));
        if (linkContent(relative) != relativeLinkContent(app).toUtf8() &&
            linkContent(relative) != desktopEntry(app, 0).toUtf8())
            found.append(QStringLiteral("lost ") + relative);
        const QString link = placeOf(desktopEntry(app, 1));
        if (linkContent(link) != desktopEntry(app, 1).toUtf8() &&
            linkContent(link) != desktopEntry(app, 2).toUtf8())
            found.append(QStringLiteral("lost ") + link);
        const QString kept = placeOf(desktopEntry(app, 2));
        if (app % 2 == 0 ? fileContent(kept) != kPackagesContent
                         : linkContent(kept) != QByteArray("/etc/passwd"))
            found.append(QStringLiteral("lost ") + kept);
    }
    // Anywhere, not only where links are placed.
    for (const QString &path : pathsWrittenToSystem(kStagingPrefix))
        found.append(QStringLiteral("left ") + path);
    return found;
}

/// The paths `damage` found left under a staging name.
QStringList leftUnderStagingNames(const QStringList &damage)
{
    QStringList paths;
    for (const QString &line : damage)
        if (line.startsWith(QLatin1String("left ")))
            paths.append(line.mid(5));
    return paths;
}

/// How many links a clean run leaves: one per file but the kept ones, each application's icon and
/// autostart entry unless withdrawn, and the links to /etc/passwd that were kept.
int expectedLinkCount(const Population &population)
{
    return population.apps * (population.files + 1) + population.apps / 2 - population.withdrawals;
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

/// One run of the program under strace with `tracing`, the trace written to `output`.
ProgramRun runTraced(CommandStubs &stubs, const QStringList &tracing,
                     const QString &output = QStringLiteral("/dev/null"))
{
    // The leak checker cannot work under a tracer and would fail the run at exit.
    QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
    sanitizerOptions += QStringLiteral(":detect_leaks=0");
    return stubs.runProgramUnder(QStringList{kStrace, QStringLiteral("-qq"), QStringLiteral("-o"),
                                             output, QStringLiteral("-E"),
                                             QStringLiteral("ASAN_OPTIONS=") + sanitizerOptions} +
                                 tracing);
}

/// How often a run without faults over a fresh `population` makes each of `calls` (a strace
/// syscall list) that `filter` (strace options such as "-P PATH") lets through, by name; empty when
/// that run failed.
QMap<QString, int> callCounts(const Population &population, const QStringList &calls,
                              const QStringList &filter = {})
{
    QMap<QString, int> counts;
    const QTemporaryDir dir;
    if (!dir.isValid() || !resetSystemSandbox() || !populate(population))
        return counts;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    CommandStubs stubs;
    const ProgramRun run =
        runTraced(stubs,
                  filter + QStringList{QStringLiteral("-e"),
                                       QStringLiteral("trace=") + calls.join(QLatin1Char(','))},
                  trace);
    if (!run.finished || run.exitCode != 0)
        return counts;
    for (const QString &line : QString::fromUtf8(fileContent(trace)).split(QLatin1Char('\n'))) {
        const auto paren = line.indexOf(QLatin1Char('('));
        if (paren > 0)
            ++counts[line.left(paren)];
    }
    return counts;
}

/// One more run with no fault, which must clear whatever an interrupted run left: the lines in
/// which it says what it cleared.
QStringList clearedByRerun()
{
    CommandStubs stubs;
    stubs.showOperatorLines();
    const ProgramRun run = stubs.runProgram();
    if (!run.finished || run.exitCode != 0)
        return {QStringLiteral("<rerun failed>")};
    QStringList lines = stubs.logLines().filter(kClearedLine);
    lines.sort();
    return lines;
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

/// One file of an application for each rule of the link plan: where it lies below the entries
/// directory, the target directory, and its path below both, %1 standing for the application.
struct EveryPlace {
    const char *sourceSubPath;
    const char *targetDir;
    const char *relative;
};

const EveryPlace kEveryPlace[] = {
    {"autostart", "/etc/xdg/autostart", "%1.desktop"},
    {"applications", "/usr/share/applications", "%1.desktop"},
    {"icons", "/usr/share/icons", "hicolor/48x48/apps/%1.png"},
    {"mime", "/usr/share/mime", "packages/%1.xml"},
    {"glib-2.0", "/usr/share/glib-2.0", "schemas/%1.gschema.xml"},
    {"services", "/usr/share/dbus-1/services", "%1.service"},
    {"GConf", "/usr/share/GConf", "gsettings/%1.convert"},
    {"help", "/usr/share/help", "C/%1/index.page"},
    {"locale", "/usr/share/locale", "de/LC_MESSAGES/%1.mo"},
    {"fcitx", "/usr/share/fcitx", "inputmethod/%1.conf"},
    {"polkit", "/usr/share/polkit-1", "actions/%1.policy"},
    {"fonts/conf", "/etc/fonts/conf.d", "60-%1.conf"},
    {"fonts/files", "/usr/share/fonts", "truetype/%1/%1.ttf"},
    {"plugins/fcitx", "/usr/lib/x86_64-linux-gnu/fcitx", "%1.so"}, // the stand-in gcc's answer
    {"plugins/browser", "/usr/lib/mozilla/plugins", "%1.so"},
};

QString entryOf(const QString &app, const EveryPlace &place)
{
    return QStringLiteral("/opt/apps/%1/entries/%2/").arg(app, QLatin1String(place.sourceSubPath)) +
           QString::fromLatin1(place.relative).arg(app);
}

QString linkPlaceOf(const QString &app, const EveryPlace &place)
{
    return QLatin1String(place.targetDir) + QLatin1Char('/') +
           QString::fromLatin1(place.relative).arg(app);
}

// `apps` applications with a file for every rule, each place already holding a link into the
// tree of an application whose info is gone but whose files are not: every link is a replacement.
// One more application has lost its autostart permission, and its link there is withdrawn.
// Returns the links a run must leave, or nothing when the setup failed.
QStringList populateStaleLinks(int apps)
{
    QStringList expected;
    for (int app = 0; app < apps; ++app) {
        const QString name = QStringLiteral("live%1").arg(app, 2, 10, QLatin1Char('0'));
        if (!installApp(name, R"({"appid": ")" + name.toUtf8() +
                                  R"(", "permissions": {"autostart": true}})"))
            return {};
        for (const EveryPlace &place : kEveryPlace) {
            const QString stale = QString(entryOf(name, place))
                                      .replace(QStringLiteral("/opt/apps/") + name,
                                               QStringLiteral("/opt/apps/removed"));
            const QString link = linkPlaceOf(name, place);
            if (!writeFile(entryOf(name, place), "x") || !writeFile(stale, "x") ||
                !QDir().mkpath(QFileInfo(link).absolutePath()) || !QFile::link(stale, link))
                return {};
            expected.append(link + QStringLiteral(" -> ") + entryOf(name, place));
        }
    }
    const QString withdrawnEntry = QStringLiteral("/opt/apps/quitter/entries/autostart/q.desktop");
    if (!installApp(QStringLiteral("quitter"), R"({"appid": "quitter"})") ||
        !writeFile(withdrawnEntry, "x") ||
        !QFile::link(withdrawnEntry, QStringLiteral("/etc/xdg/autostart/q.desktop")))
        return {};
    expected.sort();
    return expected;
}

// Run as nobody: takes an exclusive flock on every directory it can open, the trees given before
// "--" with all their subdirectories (again and again, so that those made meanwhile are taken
// too), the directories after it alone; and tries the run lock, which it must not get to open.
// Says "locked PATH" for each, "ready" after the first round.
const char kLockHolder[] = R"perl(
use strict;
use Fcntl qw(:DEFAULT :flock);
$| = 1;
my (@trees, @singles, %held);
my $list = \@trees;
for (@ARGV) { if ($_ eq '--') { $list = \@singles; } else { push @$list, $_; } }
sub hold {
    my ($dir) = @_;
    return if $held{$dir};
    sysopen(my $fh, $dir, O_RDONLY | O_DIRECTORY) or return;
    flock($fh, LOCK_EX | LOCK_NB) or return;
    $held{$dir} = $fh;
    print "locked $dir\n";
}
sub round {
    hold($_) for @singles;
    my @todo = @trees;
    while (@todo) {
        my $dir = pop @todo;
        hold($dir);
        opendir(my $dh, $dir) or next;
        for (readdir $dh) {
            next if $_ eq '.' || $_ eq '..';
            push @todo, "$dir/$_" if -d "$dir/$_" && !-l "$dir/$_";
        }
    }
    for my $mode (O_RDONLY, O_RDWR | O_CREAT) {
        print "opened /run/entrylinker.lock\n"
            if sysopen(my $fh, '/run/entrylinker.lock', $mode | O_NOFOLLOW, 0666);
    }
}
round();
print "ready\n";
while (1) { round(); select(undef, undef, undef, 0.2); }
)perl";

/// Every directory above `path`, "/" included.
QStringList ancestorsOf(const QString &path)
{
    QStringList dirs;
    for (QString dir = QFileInfo(path).path(); dir != QLatin1String("/");
         dir = QFileInfo(dir).path())
        dirs.append(dir);
    dirs.append(QStringLiteral("/"));
    return dirs;
}

} // namespace

// The program under faults from outside: whatever happens to one run, it exits with 0, costs no
// file it was not to replace, leaves no staging link, and the next clean run makes the same links
// as if nothing had happened.
class SystemFaultsTest : public SystemTestCase
{
    Q_OBJECT

    // After killed runs: nothing was lost; the next run clears what they left under a staging
    // name, and says so; a further run finds nothing left; both leave the links of a clean run.
    // Without the note (`noted` false) a leftover that the run's own replacement takes over is
    // not told: only what is cleared for its own sake is.
    void mendedByTheNextRuns(const Population &population, const QStringList &reference,
                             bool noted = true)
    {
        const QStringList left = damage(population);
        QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^lost "))), QStringList());
        QStringList cleared;
        for (const QString &path : leftUnderStagingNames(left))
            cleared.append(kClearedLine + path);
        const QStringList said = clearedByRerun();
        QCOMPARE(damage(population), QStringList());
        QCOMPARE(linksWrittenToSystem(), reference);
        if (noted)
            QCOMPARE(said, cleared);
        else
            QCOMPARE(linesNotIn(said, cleared), QStringList());
        QCOMPARE(clearedByRerun(), QStringList());
        QCOMPARE(linksWrittenToSystem(), reference);
        QCOMPARE(damage(population), QStringList());
    }

private Q_SLOTS:

    void unprivilegedLockHolderCannotDelayARun()
    {
        const QStringList expected = populateStaleLinks(10);
        QVERIFY(!expected.isEmpty());
        QStringList arguments{"-e", QString::fromLatin1(kLockHolder)};
        QStringList singles{"/run", "/run/lock", "/tmp"};
        for (const EveryPlace &place : kEveryPlace) {
            arguments.append(QLatin1String(place.targetDir));
            for (const QString &dir : ancestorsOf(QLatin1String(place.targetDir)))
                if (!singles.contains(dir))
                    singles.append(dir);
        }
        arguments.append(QStringLiteral("/opt/apps"));
        arguments += QStringList{"--"} + singles;
        QProcess holder;
        holder.setWorkingDirectory(QStringLiteral("/"));
        holder.start(QStringLiteral("/usr/bin/prlimit"),
                     QStringList{"--nofile=8192", "/usr/bin/setpriv", "--reuid=nobody",
                                 "--regid=nogroup", "--clear-groups", "/usr/bin/perl"} +
                         arguments);
        QByteArray said;
        while (!said.contains("ready\n") && holder.waitForReadyRead(30000))
            said += holder.readAllStandardOutput();
        QVERIFY2(said.contains("ready\n"), holder.readAllStandardError().constData());

        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram({}, 30000);
        holder.kill();
        holder.waitForFinished();
        said += holder.readAllStandardOutput();

        QVERIFY2(run.finished, "the run waited for a lock an unprivileged process holds");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(linksWrittenToSystem(), expected);
        const QList<QByteArray> lines = said.split('\n');
        for (const char *dir : {"/run", "/tmp", "/usr/share/applications", "/etc/xdg/autostart",
                                "/usr/share/icons/hicolor/48x48/apps", "/usr/lib/mozilla/plugins"})
            QVERIFY2(lines.contains(QByteArray("locked ") + dir), dir);
        QVERIFY(!lines.contains("opened /run/entrylinker.lock"));
    }

    void runLockIsHeldToTheEnd()
    {
        // The last step, the cache refresh, tries the lock: flock's status 1 says another holds it.
        CommandStubs stubs;
        const QString seen = QStringLiteral("/opt/lock-seen");
        stubs.setTool(QStringLiteral("update-mime-database"),
                      "/usr/bin/flock -n /run/entrylinker.lock /bin/true; echo $? >>" +
                          QFile::encodeName(seen));
        const ProgramRun run = stubs.runProgram();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(fileContent(seen), QByteArray("1\n"));
    }

    // The notes hold only what is outstanding: each one is cut off again once its step is over,
    // so a run that withdraws a whole tree does not fill /run, and none is left at the end.
    void notesHoldOnlyWhatIsOutstanding()
    {
        if (!QFileInfo(kStrace).isExecutable())
            QSKIP("strace is not installed");
        QVERIFY(populate(kKilledPopulation));
        const QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace"));
        CommandStubs stubs;
        const ProgramRun run = runTraced(stubs,
                                         {QStringLiteral("-P"), kRunLock, QStringLiteral("-e"),
                                          QStringLiteral("trace=write,ftruncate")},
                                         trace);
        QCOMPARE(run.exitCode, 0);
        QString calls;
        for (const QString &line : QString::fromUtf8(fileContent(trace)).split(QLatin1Char('\n')))
            if (!line.isEmpty())
                calls +=
                    line.startsWith(QLatin1String("write(")) ? QLatin1Char('w') : QLatin1Char('t');
        QVERIFY2(calls.count(QLatin1Char('w')) >= 4,
                 qPrintable(calls)); // replacements, a withdrawal
        QVERIFY2(!calls.contains(QLatin1String("ww")), qPrintable(calls));
        QCOMPARE(QFileInfo(kRunLock).size(), 0);
    }

    void dryRunDoesNotWaitForTheLock()
    {
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop"), "x"));
        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/flock"),
                     {kRunLock, "/bin/sh", "-c", "echo locked; exec /bin/sleep 600"});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("locked\n"));

        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram({QStringLiteral("--dry-run")}, 30000);
        holder.kill();
        holder.waitForFinished();
        QVERIFY2(run.finished, "the dry run waited for the lock");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.standardOutput.contains("/usr/share/applications/viewer.desktop"));
    }

    void runLockIsRootsAlone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // What stands at the lock's name before the run: nothing, or a link to this name.
        QTest::addColumn<QString>("linkedTo");
        QTest::addColumn<bool>("locked");
        QTest::newRow("real run") << QStringList() << QString() << true;
        QTest::newRow("dry run") << QStringList{"--dry-run"} << QString() << false;
        QTest::newRow("a link to nothing at its name")
            << QStringList() << QStringLiteral("/run/entrylinker-elsewhere") << false;
        QTest::newRow("a link to a file at its name")
            << QStringList() << QStringLiteral("/run/entrylinker-victim") << false;
    }
    void runLockIsRootsAlone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, linkedTo);
        QFETCH(bool, locked);
        QVERIFY(installApp(QStringLiteral("viewer"), R"({"appid": "viewer"})"));
        QVERIFY(
            writeFile(QStringLiteral("/opt/apps/viewer/entries/applications/viewer.desktop"), "x"));
        const QByteArray lock = QFile::encodeName(kRunLock);
        struct stat status {
        };
        QVERIFY(::lstat(lock.constData(), &status) != 0 || ::unlink(lock.constData()) == 0);
        const QString victim = QStringLiteral("/run/entrylinker-victim");
        QVERIFY(writeFile(victim, "the victim's own"));
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
        if (!linkedTo.isEmpty())
            QVERIFY(QFile::link(linkedTo, kRunLock));

        CommandStubs stubs;
        const ProgramRun run = stubs.runProgram(arguments);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        if (locked) {
            QCOMPARE(::lstat(lock.constData(), &status), 0);
            QVERIFY(S_ISREG(status.st_mode));
            QCOMPARE(status.st_uid, 0u);
            QCOMPARE(status.st_mode & 07777, 0600u);
        } else if (linkedTo.isEmpty()) {
            QVERIFY(::lstat(lock.constData(), &status) != 0 && errno == ENOENT);
        }
        // A link at the lock's name is never followed: nothing is made or changed where it leads.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/run/entrylinker-elsewhere")));
        QCOMPARE(fileContent(victim), QByteArray("the victim's own"));
        QCOMPARE(::stat(QFile::encodeName(victim).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, 0644u);
        QCOMPARE(status.st_uid, 0u);
    }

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
            QCOMPARE(linesNotIn(linesNotIn(links, reference), before), QStringList());
            QCOMPARE(linesNotIn(reference, links), QStringList());
            QStringList kept = keptPlaceLines(population) + keptPlaceLines(population);
            kept.sort();
            QCOMPARE(failureLines(stubs), kept);
            QCOMPARE(damage(population), QStringList());
            QCOMPARE(linksAfterRerun(), reference);
        }
    }

    void killedRunIsMendedByTheNext_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("when");
        QTest::addColumn<bool>("reboot");
        if (!QFileInfo(kStrace).isExecutable()) {
            QTest::newRow("no strace") << QStringList() << QString() << 0 << false;
            return;
        }
        // Counted in a run without faults: a kill at every removal, rename and swap, and at every
        // note written to the run lock and its clearing, so at each step of every replacement and
        // withdrawal; at a few of the link and directory calls. A reboot after a kill at a removal
        // or rename empties /run, and the note with it: what the run left under a staging name is
        // then found by that name.
        const QStringList everyCall{"unlink", "unlinkat", "renameat2", "write", "ftruncate"};
        const QStringList onTheLock{"-P", kRunLock};
        const QMap<QString, int> counts =
            callCounts(kKilledPopulation, {"unlink", "unlinkat", "renameat2", "symlink",
                                           "symlinkat", "mkdir", "mkdirat"});
        if (counts.value(QStringLiteral("unlink")) + counts.value(QStringLiteral("unlinkat")) ==
                0 ||
            counts.value(QStringLiteral("renameat2")) == 0)
            QTest::newRow("nothing counted") << QStringList() << QString() << 0 << false;
        const auto addRows = [&](const QMap<QString, int> &counted, const QStringList &filter,
                                 const char *where) {
            for (auto count = counted.cbegin(); count != counted.cend(); ++count) {
                const int last = count.value();
                QList<int> whens;
                if (everyCall.contains(count.key())) {
                    for (int when = 1; when <= last; ++when)
                        whens.append(when);
                } else if (count.key().startsWith(QLatin1String("symlink"))) {
                    for (const int when : {1, 2, last / 2, last})
                        if (when >= 1 && !whens.contains(when))
                            whens.append(when);
                } else {
                    whens.append(1);
                }
                const bool staging = count.key().startsWith(QLatin1String("unlink")) ||
                                     count.key() == QLatin1String("renameat2");
                for (const int when : whens) {
                    QTest::addRow("%s%s %d", qPrintable(count.key()), where, when)
                        << filter << count.key() << when << false;
                    if (staging && filter.isEmpty())
                        QTest::addRow("%s %d, then a reboot", qPrintable(count.key()), when)
                            << filter << count.key() << when << true;
                }
            }
        };
        addRows(counts, {}, "");
        addRows(callCounts(kKilledPopulation, {"write", "ftruncate"}, onTheLock), onTheLock,
                " on the run lock");
    }
    void killedRunIsMendedByTheNext()
    {
        QFETCH(QStringList, filter);
        QFETCH(QString, call);
        QFETCH(int, when);
        QFETCH(bool, reboot);
        if (!QFileInfo(kStrace).isExecutable())
            QSKIP("strace is not installed");
        QVERIFY2(!call.isEmpty(), "a run without faults made no removal or no rename to kill");
        const Population population = kKilledPopulation;
        const QStringList reference = cleanRunLinks(population);
        QCOMPARE(reference.size(), expectedLinkCount(population));
        CommandStubs stubs;
        const ProgramRun run = runTraced(
            stubs, filter + injecting(call, QStringLiteral("signal=SIGKILL:when=%1").arg(when)));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, -1); // the kill did happen
        if (reboot)
            QVERIFY(QFile::remove(kRunLock));
        mendedByTheNextRuns(population, reference, !reboot);
    }

    void killedWhileClearingIsMendedByTheNext_data()
    {
        QTest::addColumn<QString>("firstCall");
        QTest::addColumn<QString>("secondCall");
        // The next run's first removal or rename is part of its clearing up after the first.
        for (const char *first : {"unlink,unlinkat", "renameat2"})
            for (const char *second : {"unlink,unlinkat", "renameat2"})
                QTest::addRow("%s, then %s", first, second)
                    << QString::fromLatin1(first) << QString::fromLatin1(second);
    }
    void killedWhileClearingIsMendedByTheNext()
    {
        QFETCH(QString, firstCall);
        QFETCH(QString, secondCall);
        if (!QFileInfo(kStrace).isExecutable())
            QSKIP("strace is not installed");
        const Population population = kKilledPopulation;
        const QStringList reference = cleanRunLinks(population);
        QCOMPARE(reference.size(), expectedLinkCount(population));
        for (const QString &call : {firstCall, secondCall}) {
            CommandStubs stubs;
            const ProgramRun run =
                runTraced(stubs, injecting(call, QStringLiteral("signal=SIGKILL:when=1")));
            QVERIFY(run.finished);
            QCOMPARE(run.exitCode, -1);
        }
        mendedByTheNextRuns(population, reference);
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
        QTest::newRow("one symlink ENOSPC")
            << inject("symlink,symlinkat", "error=ENOSPC:when=2") << 1 + 3;
        QTest::newRow("every symlink ENOSPC")
            << inject("symlink,symlinkat", "error=ENOSPC") << 12 + 3;
        QTest::newRow("one swap EIO") << inject("renameat2", "error=EIO:when=3") << 1 + 3;
        QTest::newRow("every swap EXDEV") << inject("renameat2", "error=EXDEV") << 6 + 3;
        QTest::newRow("every mkdir EACCES") << inject("mkdir,mkdirat", "error=EACCES") << -1;
        // Whether the second readlink looks at a link place depends on the runtime's own calls.
        QTest::newRow("readlink EIO") << inject("readlink,readlinkat", "error=EIO:when=2") << -1;
        // One application's desktop entries cannot be listed (strace's -P matches the listing by
        // its descriptor): nothing there is linked or taken for gone, so its kept place is not
        // even reached.
        QTest::newRow("directory listing EIO")
            << (QStringList{"-P", "/opt/apps/app01/entries/applications"} +
                inject("getdents64", "error=EIO"))
            << 3 - 1;
        // The icons' target directory cannot be opened: their three links fail, and nothing else.
        QTest::newRow("icon directory unopenable")
            << (QStringList{"-P", "/usr/share/icons"} + inject("openat", "error=EACCES")) << 3 + 3;
        // The info is opened relative to its directory, which strace's -P matches by descriptor.
        QTest::newRow("info unreadable") // the other two keep theirs
            << (QStringList{"-P", "/opt/apps/app01"} + inject("openat", "error=EACCES")) << 2;
        // Opened, the info cannot be read: passed over like one that cannot be opened.
        QTest::newRow("info read EIO")
            << (QStringList{"-P", "/opt/apps/app01/info"} + inject("read", "error=EIO")) << 2;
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
        QCOMPARE(damage(population).join(QLatin1Char('|')), QString());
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
        // Larger than an info may be: passed over unread.
        QTest::newRow("20 MB") << QByteArray("{\"appid\": \"bad\", \"padding\": \"") +
                                      QByteArray(20 << 20, 'x') + QByteArray("\"}")
                               << false;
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
