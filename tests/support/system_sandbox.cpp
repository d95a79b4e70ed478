/*
 * Drives the built program inside a sandbox whose /usr, /etc and /var are overlays, and reads back
 * what each run did. Checking and resetting the sandbox is left to a bash script; what was written
 * is found by walking the overlays' upper directories beneath the path in ENTRYLINKER_SANDBOX.
 * CommandStubs owns a temporary directory holding the program's whole PATH and the logs its
 * scripts append to. Its ways of starting the program share prepare(), and its readers parse those
 * logs afterwards, so results add up over the runs of one object.
 */
#include "system_sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <climits>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// Both macros must expand to string literals, since they initialise arrays.
const char kSandboxScript[] = ENTRYLINKER_SANDBOX_SCRIPT;
const char kProgram[] = ENTRYLINKER_PROGRAM;

// The harness's own tools are found on the system PATH, whatever a test put on its own.
void useSystemPath(QProcess &process)
{
    // SystemTestCase::init leaves just the stub directory on PATH, and a child would inherit that.
    // The change is made to a copy, so this process keeps its own PATH.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    process.setProcessEnvironment(env);
}

// Runs `sandbox SUBCOMMAND`, its messages passed through; true when it succeeded.
bool runSandbox(const QString &subcommand)
{
    QProcess sandbox;
    useSystemPath(sandbox);
    sandbox.setProcessChannelMode(QProcess::ForwardedChannels);
    sandbox.start(QStringLiteral("/bin/bash"), {QString::fromLatin1(kSandboxScript), subcommand});
    // waitForFinished is false when bash never started or took longer than Qt's default 30
    // seconds. The exit code means something only after a normal exit, hence the order.
    return sandbox.waitForFinished() && sandbox.exitStatus() == QProcess::NormalExit &&
           sandbox.exitCode() == 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList lines(const QString &path)
{
    // A file that cannot be opened reads as empty, so a log nobody has written to yet gives no
    // lines. "a\nb\n" splits into "a", "b" and "", and the last is dropped; blank lines in between
    // stay.
    QStringList result = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

bool writeExecutable(const QString &path, const QByteArray &script)
{
    // The mode is set after writing because QFile creates files without execute permission.
    return writeFile(path, script) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

ProgramRun waitForRun(QProcess &program, int timeoutMs)
{
    // Callers should look at `finished` first: after a timeout the exit code says nothing, and the
    // output is just what had arrived by then.
    ProgramRun run;
    run.finished = program.waitForFinished(timeoutMs);
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.standardOutput = program.readAllStandardOutput();
    return run;
}

} // namespace

bool insideSystemSandbox()
{
    return runSandbox(QStringLiteral("check"));
}

bool resetSystemSandbox()
{
    // reset checks the isolation itself before it unmounts anything.
    return runSandbox(QStringLiteral("reset"));
}

QByteArray linkContent(const QString &path)
{
    return linkContent(path.toUtf8());
}

QByteArray linkContent(const QByteArray &path)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the length has to come from its result.
    const ssize_t size = ::readlink(path.constData(), buffer, sizeof buffer);
    return size < 0 ? QByteArray() : QByteArray(buffer, static_cast<int>(size));
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool runMount(const QStringList &arguments)
{
    // execute returns a negative number when mount cannot be started or crashes, so those count as
    // failures too.
    return QProcess::execute(QStringLiteral("/bin/mount"), arguments) == 0;
}

QStringList treeOf(const QString &root)
{
    QStringList entries;
    // Without QDir::System, dangling links, sockets and device files would be missing from the
    // walk. Links to directories are listed but not entered.
    QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QString line = QDir(root).relativeFilePath(path);
        // Links are tested first because isDir() follows them: a link to a directory would
        // otherwise be listed as a directory.
        if (walk.fileInfo().isSymLink())
            line += QStringLiteral(" -> ") + QString::fromUtf8(linkContent(path));
        else if (walk.fileInfo().isDir())
            line += QLatin1Char('/');
        entries.append(line);
    }
    entries.sort();
    return entries;
}

namespace
{

/// Calls `visit` with every entry written to the sandboxed /usr, /etc and /var: its path in the
/// upper directory, its path on the system, and its file information; then sorts the lines.
QStringList
upperEntries(const std::function<QString(const QString &upperPath, const QString &systemPath,
                                         const QFileInfo &info)> &describe)
{
    QStringList lines;
    const QString scratch = qEnvironmentVariable("ENTRYLINKER_SANDBOX");
    for (const char *dir : {"usr", "etc", "var"}) {
        const QString upper =
            scratch + QLatin1Char('/') + QLatin1String(dir) + QStringLiteral(".upper");
        QDirIterator walk(upper,
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            // With scratch "/s", the entry "/s/usr.upper/share/a" loses the 12 characters of
            // "/s/usr.upper" and becomes "/usr/share/a".
            const QString line =
                describe(path, QLatin1Char('/') + QLatin1String(dir) + path.mid(upper.size()),
                         walk.fileInfo());
            // A null string from `describe` leaves the entry out; an empty one would be kept.
            if (!line.isNull())
                lines.append(line);
        }
    }
    lines.sort();
    return lines;
}

} // namespace

QStringList linksWrittenToSystem()
{
    return upperEntries(
        [](const QString &upperPath, const QString &systemPath, const QFileInfo &info) {
            if (!info.isSymLink())
                return QString();
            return systemPath + QStringLiteral(" -> ") + QString::fromUtf8(linkContent(upperPath));
        });
}

QStringList pathsWrittenToSystem(const QString &namePrefix)
{
    return upperEntries([&](const QString &, const QString &systemPath, const QFileInfo &info) {
        // Directories are matched by name as well, and an empty prefix matches every entry.
        return info.fileName().startsWith(namePrefix) ? systemPath : QString();
    });
}

QStringList systemSnapshot()
{
    return upperEntries([](const QString &upperPath, const QString &systemPath,
                           const QFileInfo &info) {
        // Tested before isFile(), which follows links and would describe the file behind one.
        if (info.isSymLink())
            return systemPath + QStringLiteral(" -> ") + QString::fromUtf8(linkContent(upperPath));
        if (info.isFile())
            return systemPath + QStringLiteral(" %1 bytes, modified %2")
                                    .arg(info.size())
                                    .arg(info.lastModified().toMSecsSinceEpoch());
        // Directories end up here, as do the device nodes an overlay leaves for removed files, so
        // a removal shows up as a bare path.
        return systemPath;
    });
}

QStringList linesNotIn(const QStringList &lines, const QStringList &others)
{
    QStringList result;
    // Membership counts, not number: {a, a, b} without {a} gives {b}.
    for (const QString &line : lines)
        if (!others.contains(line))
            result.append(line);
    return result;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Opening follows a link at `path` and truncates the file behind it, which is why setTool
    // removes the old entry first.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool markAsPlaced(const QString &path)
{
    // The l-variant marks the link itself rather than what it leads to. The 6 is the length of
    // "placed" without its terminating zero.
    return ::lsetxattr(QFile::encodeName(path).constData(), "trusted.entrylinker", "placed", 6,
                       0) == 0;
}

bool carriesTheMark(const QString &path)
{
    // A zero size asks just for the value's length, so any value counts as the mark.
    return ::lgetxattr(QFile::encodeName(path).constData(), "trusted.entrylinker", nullptr, 0) >=
           0;
}

bool makeSocket(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // One byte is kept for the terminating zero that `address{}` already supplies: with Linux's
    // 108-byte sun_path, a name of 107 bytes fits and one of 108 is refused.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the entry in the file system and fails if something already stands there.
    // Closing the descriptor does not remove it.
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

bool installApp(const QString &dirName, const QByteArray &info)
{
    const QString dir = QStringLiteral("/opt/apps/") + dirName;
    // Null and empty differ: QByteArray() makes just the directory, QByteArray("") writes an empty
    // info file.
    if (info.isNull())
        return QDir().mkpath(dir);
    return writeFile(dir + QStringLiteral("/info"), info);
}

bool shipInPackage(const QByteArray &name, const QList<QByteArray> &paths)
{
    // The entry is appended to keep the packages already there, and its leading newline gives the
    // blank line that separates it from the one before.
    QFile status(QStringLiteral("/var/lib/dpkg/status"));
    if (!status.open(QIODevice::Append) ||
        status.write("\nPackage: " + name +
                     "\nStatus: install ok installed\nVersion: 1\nArchitecture: all\n"
                     "Maintainer: nobody <nobody@example.org>\nDescription: test\n") <= 0)
        return false;
    QByteArray list = "/.\n";
    for (const QByteArray &path : paths)
        list += path + '\n';
    return writeFile(QStringLiteral("/var/lib/dpkg/info/") + QString::fromUtf8(name) +
                         QStringLiteral(".list"),
                     list);
}

CommandStubs::CommandStubs()
{
    const QByteArray log = QFile::encodeName(logPath());
    const QByteArray times = QFile::encodeName(path(QStringLiteral("times.log")));
    // The script logs before it hands over, so its line precedes anything the command causes. It
    // names /bin/bash in full, as a search of PATH would find the stub again; exec passes on the
    // real shell's exit status.
    writeExecutable(binDir() + QStringLiteral("/bash"),
                    "#!/bin/bash\n"
                    "{ printf bash; printf ' [%s]' \"$@\"; printf '\\n'; } >> '" +
                        log +
                        "'\n"
                        "printf '%s\\n' \"$EPOCHREALTIME\" >> '" +
                        times +
                        "'\n"
                        "exec /bin/bash \"$@\"\n");
    // The answer is read from gcc.out at each call, so setCompilerOutput works without rewriting
    // the stub.
    writeExecutable(binDir() + QStringLiteral("/gcc"),
                    "#!/bin/bash\nexec /bin/cat '" +
                        QFile::encodeName(path(QStringLiteral("gcc.out"))) + "'\n");
    setCompilerOutput("x86_64-linux-gnu\n");
    for (const char *tool : {"glib-compile-schemas", "update-icon-caches",
                             "update-desktop-database", "update-mime-database"})
        setTool(QString::fromLatin1(tool), QByteArray());
    useRealTool(QStringLiteral("find"), QStringLiteral("/usr/bin/find"));
    useRealTool(QStringLiteral("dpkg-query"), QStringLiteral("/usr/bin/dpkg-query"));
}

void CommandStubs::setCompilerOutput(const QByteArray &output)
{
    writeFile(path(QStringLiteral("gcc.out")), output);
}

void CommandStubs::setTool(const QString &tool, const QByteArray &script)
{
    const QByteArray calls = QFile::encodeName(path(QStringLiteral("tools.log")));
    // After useRealTool the name is a link, and writing through it would hit the real program.
    removeTool(tool);
    // The call is logged before `script` runs, so it is recorded even if the script fails or
    // exits. printf repeats its format for each argument: two give "tool [a] [b]", none gives
    // "tool []".
    writeExecutable(binDir() + QLatin1Char('/') + tool,
                    "#!/bin/bash\n"
                    "{ printf '%s' \"${0##*/}\"; printf ' [%s]' \"$@\"; printf '\\n'; } >> '" +
                        calls + "'\n" + script + "\n");
}

void CommandStubs::useRealTool(const QString &tool, const QString &realPath)
{
    removeTool(tool);
    // link() does not replace an existing entry, hence the removal. Calls to a linked tool bypass
    // the stub and never reach tools.log.
    QFile::link(realPath, binDir() + QLatin1Char('/') + tool);
}

void CommandStubs::removeTool(const QString &tool)
{
    QFile::remove(binDir() + QLatin1Char('/') + tool);
}

ProgramRun CommandStubs::runProgram(const QStringList &arguments, int timeoutMs)
{
    return runProgram(arguments, environment(), timeoutMs);
}

ProgramRun CommandStubs::runProgram(const QStringList &arguments, const QProcessEnvironment &env,
                                    int timeoutMs)
{
    // Destroying the QProcess kills a program that outlived the timeout, so it does not run on
    // into the next test.
    QProcess program;
    prepare(program, env);
    program.start(QString::fromLatin1(kProgram), arguments);
    return waitForRun(program, timeoutMs);
}

ProgramRun CommandStubs::runProgramUnder(const QStringList &launcher, int timeoutMs)
{
    QProcess program;
    prepare(program, environment());
    // `launcher` must not be empty. {"/usr/bin/env", "-i"} runs env with "-i" and the program's
    // path as arguments.
    program.start(launcher.first(), launcher.mid(1) << QString::fromLatin1(kProgram));
    return waitForRun(program, timeoutMs);
}

void CommandStubs::startProgram(QProcess &program) const
{
    // The caller has to keep both `program` and this object until the run ends: destroying the
    // first kills the run, destroying the second deletes its PATH directory and log.
    prepare(program, environment());
    program.start(QString::fromLatin1(kProgram), QStringList());
}

void CommandStubs::prepare(QProcess &program, const QProcessEnvironment &env) const
{
    program.setProcessEnvironment(env);
    // Append mode lets the program and the bash stub share the log without overwriting each other.
    // These settings take effect only if made before start().
    program.setStandardErrorFile(logPath(), QIODevice::Append);
    program.setStandardInputFile(QProcess::nullDevice());
}

QStringList CommandStubs::logLines() const
{
    return lines(logPath());
}

QStringList CommandStubs::commandLines() const
{
    QStringList commands;
    const QString prefix = QStringLiteral("bash [-c] [");
    for (const QString &line : logLines())
        if (line.startsWith(prefix) && line.endsWith(QLatin1Char(']')))
            commands.append(line.mid(prefix.size(), line.size() - prefix.size() - 1));
    return commands;
}

QList<double> CommandStubs::commandStartTimes() const
{
    // The bash stub writes one time per start, so these pair up with commandLines() by index as
    // long as each start has the one-line "-c" form.
    QList<double> times;
    for (const QString &line : lines(path(QStringLiteral("times.log"))))
        times.append(line.toDouble());
    return times;
}

QStringList CommandStubs::toolCalls() const
{
    return lines(path(QStringLiteral("tools.log")));
}

QProcessEnvironment CommandStubs::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PATH is replaced, not extended, so a removed tool is really missing. Among the logging rules
    // the last match wins, so "entrylinker=false" must follow "*.debug=true".
    env.insert(QStringLiteral("PATH"), binDir());
    // Show the debug lines and keep Qt's default line format whatever the caller's settings; the
    // operator's lines of the category "entrylinker" only where a case asks for them.
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               m_operatorLines ? QStringLiteral("*.debug=true")
                               : QStringLiteral("*.debug=true;entrylinker=false"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    return env;
}

void CommandStubs::showOperatorLines()
{
    // Affects later starts only, since the environment is built anew for each run.
    m_operatorLines = true;
}

QString CommandStubs::binDir() const
{
    return path(QStringLiteral("bin"));
}

QString CommandStubs::logPath() const
{
    return path(QStringLiteral("run.log"));
}

QString CommandStubs::path(const QString &name) const
{
    return m_dir.filePath(name);
}
