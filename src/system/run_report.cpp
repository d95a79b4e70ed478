// What a run tells: the counts for its summary, and one line per event, either as the operator's
// log (a real run) or as the preview's lines on standard output (a dry run), chosen when the
// report is made. Names are printed escaped, so that no name can break, forge or move a line.
// The long-standing "link failed" line stays in Qt's default category, byte for byte.

#include "system/run_report.h"

#include "system/log_category.h"
#include "system/printable_path.h"

#include <QDebug>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

QString count(int number, const char *singular, const char *plural)
{
    return QString::number(number) + QLatin1Char(' ') +
           QLatin1String(number == 1 ? singular : plural);
}

} // namespace

void logLinkFailure(const QByteArray &entryPath, const QByteArray &linkPath)
{
    // No file, line or function: the line is the same in every build.
    QMessageLogger(nullptr, 0, nullptr).debug() << "link failed" << QString::fromUtf8(entryPath)
                                                << "=>" << QString::fromUtf8(linkPath) << -1;
}

RunReport::RunReport(bool dryRun) : m_dryRun(dryRun) {}

void RunReport::print(const QString &line) const
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
}

void RunReport::linkPlace(LinkOutcome outcome, const QByteArray &entryPath,
                          const QByteArray &linkPath, int error, const QByteArray &blocker)
{
    // Called for every link of every run: the texts are built only where a line is written.
    const auto arrow = [&] {
        return printablePath(linkPath) + QStringLiteral(" -> ") + printablePath(entryPath);
    };
    switch (outcome) {
    case LinkOutcome::AlreadyRight:
        ++m_alreadyRight;
        return;
    case LinkOutcome::Made:
        ++m_made;
        if (m_dryRun)
            print(QStringLiteral("link ") + arrow());
        return;
    case LinkOutcome::Replaced:
        ++m_replaced;
        if (m_dryRun)
            print(QStringLiteral("replace ") + arrow());
        return;
    case LinkOutcome::Kept:
        ++m_kept;
        break;
    case LinkOutcome::Failed:
        ++m_failed;
        break;
    }
    const QString reason =
        outcome == LinkOutcome::Kept ? QStringLiteral("another file is there")
        : !blocker.isEmpty()
            ? QStringLiteral("a symbolic link is in the way: ") + printablePath(blocker)
            : QString::fromLocal8Bit(std::strerror(error));
    if (m_dryRun && outcome == LinkOutcome::Kept)
        print(QStringLiteral("keep ") + printablePath(linkPath) + QStringLiteral(": ") + reason);
    else if (m_dryRun)
        print(QStringLiteral("fail ") + arrow() + QStringLiteral(": ") + reason);
    else {
        // The long-standing line, then what it means, a warning that also stands alone (in the
        // journal at warning priority, say), in the dry run's words.
        logLinkFailure(entryPath, linkPath);
        if (outcome == LinkOutcome::Kept)
            qCWarning(lcEntrylinker).noquote()
                << "kept" << printablePath(linkPath) + QStringLiteral(": ") + reason;
        else
            qCWarning(lcEntrylinker).noquote()
                << "failed" << arrow() + QStringLiteral(": ") + reason;
    }
}

void RunReport::staleLinkNotRemoved(const QByteArray &path, int error)
{
    if (error != EEXIST && error != ENOENT)
        qCWarning(lcEntrylinker).noquote()
            << printablePath(path) + QStringLiteral(": its entry is no longer a file, but it could "
                                                    "not be removed:")
            << QString::fromLocal8Bit(std::strerror(error));
}

void RunReport::leftoverNotCleared(const QByteArray &path, int error)
{
    qCWarning(lcEntrylinker).noquote()
        << "could not clear what an interrupted run left:" << printablePath(path)
        << QString::fromLocal8Bit(std::strerror(error));
}

void RunReport::leftoverKept(const QByteArray &path)
{
    qCWarning(lcEntrylinker).noquote()
        << "kept what an interrupted run left:" << printablePath(path) + QLatin1Char(':')
        << "it is not a link of this program's, and the place it came from is not known";
}

void RunReport::appidNamesAnotherDirectory(const QString &appDir, const QString &identifier)
{
    if (!m_dryRun)
        qCDebug(lcEntrylinker).noquote()
            << printablePath(appDir.toUtf8()) + QLatin1Char(':') << "its appid"
            << printablePath(identifier.toUtf8()) << "names the entries of another directory";
}

void RunReport::danglingLink(const QByteArray &path)
{
    ++m_danglingLinks;
    if (m_dryRun)
        print(QStringLiteral("sweep ") + printablePath(path));
}

void RunReport::ownDanglingLinkRemoved(const QByteArray &path)
{
    ++m_danglingLinks;
    if (m_dryRun)
        print(QStringLiteral("sweep ") + printablePath(path));
    else
        qCDebug(lcEntrylinker).noquote() << "removed the dangling link" << printablePath(path);
}

void RunReport::emptyDirectoryRemoved(const QByteArray &path)
{
    ++m_removedDirectories;
    if (m_dryRun)
        print(QStringLiteral("rmdir ") + printablePath(path));
    else
        qCDebug(lcEntrylinker).noquote() << "removed the empty directory" << printablePath(path);
}

void RunReport::autostartLinkWithdrawn(const QByteArray &path, int error)
{
    if (error == EEXIST || error == ENOENT)
        return; // another entry took the place meanwhile, and stays, or it went by itself
    if (error != 0) {
        qCWarning(lcEntrylinker).noquote()
            << "autostart permission withdrawn, but" << printablePath(path)
            << "could not be removed:" << QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    ++m_withdrawnLinks;
    if (m_dryRun)
        print(QStringLiteral("withdraw ") + printablePath(path));
    else
        qCDebug(lcEntrylinker).noquote()
            << "autostart permission withdrawn, removed" << printablePath(path);
}

void RunReport::staleLinkRemoved(const QByteArray &path, bool untrusted)
{
    const QString line =
        printablePath(path) + (untrusted ? QStringLiteral(": its entry is not trusted")
                                         : QStringLiteral(": its entry is no longer a file"));
    if (m_dryRun)
        print(QStringLiteral("remove ") + line);
    else
        qCDebug(lcEntrylinker).noquote() << "removed" << line;
}

void RunReport::untrusted(const QByteArray &path, const QString &reason)
{
    if (m_untrusted.contains(path))
        return; // one line for a directory that two rules or two records meet
    m_untrusted.insert(path);
    const QString line =
        QStringLiteral("untrusted ") + printablePath(path) + QStringLiteral(": ") + reason;
    if (m_dryRun)
        print(line);
    else
        qCWarning(lcEntrylinker).noquote() << line;
}

void RunReport::applicationUntrusted(const QByteArray &path, const QString &reason)
{
    ++m_passedOverApps;
    untrusted(path, reason);
}

void RunReport::sourceRefused(const QByteArray &source, const QByteArray &real)
{
    const QString line = printablePath(source) + QStringLiteral(": it leads to ") +
                         printablePath(real) + QStringLiteral(", where links are made");
    if (m_dryRun)
        print(QStringLiteral("refuse ") + line);
    else
        qCWarning(lcEntrylinker).noquote() << "not linked:" << line;
}

void RunReport::leftoverCleared(const QByteArray &path)
{
    if (m_dryRun)
        print(QStringLiteral("clear ") + printablePath(path));
    else
        qCDebug(lcEntrylinker).noquote()
            << "cleared what an interrupted run left:" << printablePath(path);
}

void RunReport::applicationPassedOver(const QString &appDir, const QString &reason)
{
    ++m_passedOverApps;
    const QString shown = printablePath(appDir.toUtf8());
    if (m_dryRun)
        print(QStringLiteral("skip ") + shown + QStringLiteral(": ") + reason);
    else
        qCWarning(lcEntrylinker).noquote() << "passed over" << shown + QLatin1Char(':') << reason;
}

void RunReport::applicationLinked()
{
    ++m_linkedApps;
}

void RunReport::refreshCommand(const QString &commandLine)
{
    if (m_dryRun)
        print(QStringLiteral("refresh ") + commandLine);
}

void RunReport::summarize() const
{
    const QString counts =
        count(m_linkedApps, "application linked", "applications linked") + QStringLiteral(", ") +
        QString::number(m_passedOverApps) + QStringLiteral(" passed over; ") +
        count(m_made, "link made", "links made") + QStringLiteral(", ") +
        QString::number(m_replaced) + QStringLiteral(" replaced, ") +
        QString::number(m_alreadyRight) + QStringLiteral(" already right, ") +
        QString::number(m_kept) + QStringLiteral(" kept because another file is there, ") +
        QString::number(m_failed) + QStringLiteral(" failed; ") +
        QString::number(m_untrusted.size()) + QStringLiteral(" untrusted");
    if (m_dryRun)
        print(QStringLiteral("dry run: ") + counts + QStringLiteral("; ") +
              count(m_danglingLinks, "dangling link", "dangling links") +
              QStringLiteral(" to sweep, ") +
              count(m_withdrawnLinks, "autostart link", "autostart links") +
              QStringLiteral(" to withdraw, ") +
              count(m_removedDirectories, "empty directory", "empty directories") +
              QStringLiteral(" to remove; nothing was changed"));
    else
        qCInfo(lcEntrylinker).noquote()
            << "summary:"
            << counts + QStringLiteral("; ") +
                   count(m_removedDirectories, "empty directory", "empty directories") +
                   QStringLiteral(" removed");
}
