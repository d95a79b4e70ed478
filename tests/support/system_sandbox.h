#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// True only inside `sandbox run`, with /usr, /etc, /var overlaid and /opt a private tmpfs.
bool insideSystemSandbox();

/// Throws away every change made to the sandboxed system so far; false when that failed.
bool resetSystemSandbox();

/// Every symbolic link written to the sandboxed /usr, /etc and /var so far, as sorted lines
/// "PATH -> CONTENT".
QStringList linksWrittenToSystem();

/// The paths of every entry written to the sandboxed /usr, /etc and /var so far whose name begins
/// with `namePrefix`, sorted: since every write lands in the overlays, this searches all of them.
QStringList pathsWrittenToSystem(const QString &namePrefix);

/// Everything written to the sandboxed /usr, /etc and /var so far, sorted: links with their
/// content, files with their size and time of change, directories.
QStringList systemSnapshot();

/// The content of the symbolic link at `path`, as stored; empty when it is not a link.
QByteArray linkContent(const QString &path);
/// The same for a path given as bytes, which need not be UTF-8.
QByteArray linkContent(const QByteArray &path);

/// The whole content of the file at `path`; "<unreadable>" when it cannot be read, so that a
/// missing file never compares equal to an empty one.
QByteArray fileContent(const QString &path);

/// Runs /bin/mount with `arguments`; true when it succeeded.
bool runMount(const QStringList &arguments);

/// Every entry under `root`, sorted: relative path, "/" after a directory, " -> CONTENT" after a
/// link.
QStringList treeOf(const QString &root);

/// The lines of `lines` that `others` lacks, in their order.
QStringList linesNotIn(const QStringList &lines, const QStringList &others);

/// Writes `content` to `path`, creating its directories; false on any failure.
bool writeFile(const QString &path, const QByteArray &content);

/// Gives the symbolic link at `path` the mark the program gives each link it places, as an
/// earlier run would have left it; false on any failure.
bool markAsPlaced(const QString &path);

/// True when the symbolic link (or directory) at `path` carries the program's mark.
bool carriesTheMark(const QString &path);

/// Leaves a Unix socket at `path` (bound, then closed); false on any failure.
bool makeSocket(const QString &path);

/// Creates /opt/apps/`dirName` with an `info` holding `info` (omitted when null).
bool installApp(const QString &dirName, const QByteArray &info);

/// Registers with dpkg an installed package `name` that ships `paths`, as listed by dpkg-query.
bool shipInPackage(const QByteArray &name, const QList<QByteArray> &paths);

/// What one run of the program gave.
struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray standardOutput;
};

/// A directory that stands first and alone on PATH for the program: a "bash" that logs each
/// start to the run log before handing over to the real shell, a "gcc" printing a chosen answer,
/// quiet stand-ins for the cache tools, the real "find" and "dpkg-query". The program's standard
/// error is appended to the same log, so command starts and log lines appear in their true order.
class CommandStubs
{
public:
    CommandStubs();

    /// Sets the bytes the stand-in compiler prints.
    void setCompilerOutput(const QByteArray &output);
    /// Replaces the body of the stand-in `tool` (a bash script) with `script`.
    void setTool(const QString &tool, const QByteArray &script);
    /// Links `tool` to the real program of that name found at `path`.
    void useRealTool(const QString &tool, const QString &path);
    /// Takes `tool` off PATH altogether.
    void removeTool(const QString &tool);
    /// Lets the lines of the category "entrylinker" through to the log, which are left out
    /// otherwise so that the long-standing lines can be compared as they are.
    void showOperatorLines();

    /// Runs the built program with `arguments`, waiting at most `timeoutMs`.
    ProgramRun runProgram(const QStringList &arguments = {}, int timeoutMs = 600000);
    /// The same, in the environment `env` (normally environment() with changes).
    ProgramRun runProgram(const QStringList &arguments, const QProcessEnvironment &env,
                          int timeoutMs = 600000);
    /// Runs the built program as the last argument of `launcher` (a tracer, say), waiting at most
    /// `timeoutMs`; exitCode is the launcher's, -1 when a signal ended it.
    ProgramRun runProgramUnder(const QStringList &launcher, int timeoutMs = 600000);
    /// Starts the built program with no arguments and returns at once, so that runs can overlap;
    /// its standard error goes to the run log like that of every other run.
    void startProgram(QProcess &program) const;

    /// The run log so far, one entry per line.
    QStringList logLines() const;
    /// The commands started so far, each as its "-c" command line, in start order.
    QStringList commandLines() const;
    /// The start time, in seconds since the epoch, of each command, in start order.
    QList<double> commandStartTimes() const;
    /// The arguments each stand-in tool received, one line per call: "tool [arg] [arg]".
    QStringList toolCalls() const;

    /// The environment the program is started with.
    QProcessEnvironment environment() const;
    QString binDir() const;
    QString logPath() const;

private:
    QString path(const QString &name) const;
    void prepare(QProcess &program, const QProcessEnvironment &env) const;

    QTemporaryDir m_dir;
    bool m_operatorLines = false;
};
