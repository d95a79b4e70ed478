#include "system/cache_tools.h"

#include "system/directories.h"
#include "system/run_report.h"
#include "system/shell_command.h"
#include "system/unique_fd.h"

#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// What one tool wrote on its standard error, read as it comes: its first non-empty lines, each
/// cut at its bound, and how many more there were. A tool that writes without end costs a count.
class HeardLines
{
public:
    /// Takes what the tool wrote next.
    void take(const QByteArray &bytes)
    {
        for (PathIndex from = 0; from < bytes.size();) {
            const PathIndex end = bytes.indexOf('\n', from);
            const PathIndex stop = end < 0 ? bytes.size() : end;
            m_lineBytes += stop - from;
            if (m_lines.size() < kRefreshLinesKept)
                m_pending.append(
                    bytes.constData() + from,
                    std::min<PathIndex>(stop - from, kRefreshLineBytes - m_pending.size()));
            if (end < 0)
                return;
            endLine();
            from = end + 1;
        }
    }
    /// Takes a last line that its tool did not end.
    void finish()
    {
        if (m_lineBytes > 0)
            endLine();
    }
    const QList<QByteArray> &lines() const { return m_lines; }
    int dropped() const { return m_dropped; }

private:
    void endLine()
    {
        if (m_lineBytes > 0) { // an empty line says nothing
            if (m_lines.size() < kRefreshLinesKept)
                m_lines.append(m_pending);
            else
                ++m_dropped;
        }
        m_pending.clear();
        m_lineBytes = 0;
    }

    QList<QByteArray> m_lines;
    QByteArray m_pending;   // the kept part of the line being read
    qint64 m_lineBytes = 0; // how long that line is so far
    int m_dropped = 0;
};

/// Waits until `deadline` for the command on `process` to end, hearing its standard error
/// meanwhile; true when it is not running (any more).
bool waitHearing(QProcess &process, const QDeadlineTimer &deadline, HeardLines &heard)
{
    while (process.state() != QProcess::NotRunning) {
        const auto left = static_cast<int>(deadline.remainingTime());
        if (left <= 0)
            break;
        if (!process.waitForReadyRead(left) && process.state() != QProcess::NotRunning)
            process.waitForFinished(static_cast<int>(deadline.remainingTime())); // stderr closed
        heard.take(process.readAllStandardError());
    }
    heard.take(process.readAllStandardError());
    return process.state() == QProcess::NotRunning;
}

/// Tells the lines `heard` from the tool of `command`; gives how many it wrote.
int tellHeard(const QString &command, HeardLines &heard, RunReport &report)
{
    heard.finish();
    for (const QByteArray &line : heard.lines())
        report.refreshToolWrote(command, line);
    if (heard.dropped() > 0)
        report.refreshLinesDropped(command, heard.dropped());
    return static_cast<int>(heard.lines().size()) + heard.dropped();
}

/// Tells how the tool of `command` on `process` ended, and what it wrote; gives how many
/// complaints that makes.
int tellEnd(const QProcess &process, const QString &command, HeardLines &heard, RunReport &report)
{
    // bash says 127 for a tool it cannot find, and its one line says no more than this: that
    // cache is not refreshed, which is no fault of the system's.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 127) {
        report.refreshToolMissing(command);
        return 0;
    }
    const int written = tellHeard(command, heard, report);
    const CommandEnd end = commandEndOf(process, true);
    if (end == CommandEnd::Finished && process.exitCode() == 0)
        return written;
    report.refreshToolFailed(command,
                             end == CommandEnd::Finished
                                 ? QStringLiteral("ended with status %1").arg(process.exitCode())
                                 : howItEnded(end));
    return written + 1;
}

} // namespace

int refreshSystemCaches(RunReport &report)
{
    // One handle for all four: never two tools at once, however long one of them takes.
    QProcess process;
    // Standard error is read as it comes; standard output, which nobody reads, is not kept.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    QString running;  // the command on the handle
    HeardLines heard; // what it wrote
    int complaints = 0;
    for (const char *commandLine : kCacheRefreshCommands) {
        const QString command = QString::fromLatin1(commandLine);
        const QDeadlineTimer deadline(kShellCommandTimeoutMs);
        // A start is refused while the command before still runs.
        const bool busy = process.state() != QProcess::NotRunning;
        startShellCommand(process, command);
        if (busy) {
            report.refreshNotStarted(command, running);
            ++complaints;
        } else {
            running = command;
            heard = HeardLines();
            if (!process.waitForStarted(static_cast<int>(deadline.remainingTime()))) {
                report.refreshToolFailed(command, howItEnded(CommandEnd::NotStarted));
                ++complaints;
                continue;
            }
        }
        if (waitHearing(process, deadline, heard))
            complaints += tellEnd(process, running, heard, report);
    }
    // Releasing the handle kills it; a cache left stale must not go untold.
    if (process.state() != QProcess::NotRunning) {
        complaints += tellHeard(running, heard, report);
        report.refreshKilled(running);
        ++complaints;
    }
    return complaints;
}

void keepRefreshComplaints(const QByteArray &path, int complaints)
{
    // Only root may write to /run; a run that is not root's keeps nothing.
    const QByteArray staged = path + ".new";
    const UniqueFd fd(
        ::open(staged.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid())
        return;
    const QByteArray text = QByteArray::number(complaints) + '\n';
    // Readable by all, whatever the umask: a check need not be root's.
    if (::fchmod(fd.get(), 0644) == 0 &&
        ::write(fd.get(), text.constData(), size_t(text.size())) == text.size() &&
        ::rename(staged.constData(), path.constData()) == 0)
        return;
    ::unlink(staged.constData());
}

int lastRefreshComplaints(const QByteArray &path)
{
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {
    };
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    char text[32];
    const ssize_t got = ::read(fd.get(), text, sizeof text);
    bool number = false;
    const int complaints =
        got > 0 ? QByteArray(text, static_cast<int>(got)).trimmed().toInt(&number) : 0;
    return number && complaints > 0 ? complaints : 0;
}
