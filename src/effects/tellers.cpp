// The two ways a run is told, side by side: the operator's log of a real run and the preview's
// lines of a dry run. Both take their words from the table (src/system/run_events.*); only the
// summaries' endings differ, since a preview counts what the run would do and a real run what it
// did. A line is filled in only where it is written, and a debug line only where debug is on.

#include "effects/tellers.h"

#include "system/check_status.h"
#include "system/log_category.h"

#include <QDebug>
#include <cerrno>
#include <cstdio>

namespace
{

/// Writes the long-standing failure line `link failed "P" => "T" -1`, in the category "default".
void logLinkFailure(const QByteArray &entryPath, const QByteArray &linkPath)
{
    // No file, line or function: the line is the same in every build.
    QMessageLogger(nullptr, 0, nullptr).debug() << "link failed" << QString::fromUtf8(entryPath)
                                                << "=>" << QString::fromUtf8(linkPath) << -1;
}

/// Writes `row`'s log line at its level in the category "entrylinker".
void writeLog(const EventRow &row, LineFields fields)
{
    switch (row.level) {
    case QtDebugMsg:
        qCDebug(lcEntrylinker).noquote() << eventLine(row.log, fields);
        return;
    case QtInfoMsg:
        qCInfo(lcEntrylinker).noquote() << eventLine(row.log, fields);
        return;
    default:
        qCWarning(lcEntrylinker).noquote() << eventLine(row.log, fields);
        return;
    }
}

} // namespace

void OperatorLog::tell(const EventRow &row, LineFields fields)
{
    if (!row.log)
        return;
    if (row.afterFailureLine) // the place and the entry come first
        logLinkFailure(fields.begin()[1].name(), fields.begin()[0].name());
    writeLog(row, fields);
}

void OperatorLog::tellSummary(const RunCounts &counts)
{
    qCInfo(lcEntrylinker).noquote()
        << "summary:"
        << summaryCounts(counts) + QStringLiteral("; ") + removalCounts(counts, Tense::Done);
}

PreviewLines::PreviewLines(bool headed) : m_headed(headed)
{
    if (m_headed)
        m_spool = std::tmpfile(); // none: held in memory
}

PreviewLines::~PreviewLines()
{
    if (m_spool)
        std::fclose(m_spool);
}

void PreviewLines::tell(const EventRow &row, LineFields fields)
{
    if (row.preview)
        print(eventLine(row.preview, fields));
    else if (row.log && row.level == QtWarningMsg) // a warning with no words of the preview's own
        writeLog(row, fields);
}

void PreviewLines::tellSummary(const RunCounts &counts)
{
    if (m_headed) {
        // The summary comes last, so the counts are all in.
        m_headed = false;
        print(checkStatusLine(counts));
        if (m_spool) {
            std::rewind(m_spool);
            char buffer[64 * 1024];
            for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, m_spool)) > 0;)
                write(QByteArray::fromRawData(buffer, int(got)));
            if (std::ferror(m_spool) && m_unwritten == 0)
                m_unwritten = EIO;
        }
        write(m_held);
        m_held = QByteArray();
    }
    print(QStringLiteral("dry run: ") + summaryCounts(counts) + QStringLiteral("; ") +
          removalCounts(counts, Tense::Foreseen) + QStringLiteral("; nothing was changed"));
}

int PreviewLines::flush()
{
    if (std::fflush(stdout) != 0 && m_unwritten == 0)
        m_unwritten = errno != 0 ? errno : EIO;
    return m_unwritten;
}

void PreviewLines::print(const QString &line)
{
    if (m_headed && m_spool) {
        const QByteArray bytes = line.toUtf8().append('\n');
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_spool) !=
                size_t(bytes.size()) &&
            m_unwritten == 0)
            m_unwritten = errno != 0 ? errno : EIO;
    } else if (m_headed) {
        m_held.append(line.toUtf8()).append('\n');
    } else
        write(line.toUtf8().append('\n'));
}

void PreviewLines::write(const QByteArray &bytes)
{
    // A preview is its lines: one that is lost must not pass unseen, nor stop the others.
    if (!bytes.isEmpty() &&
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) &&
        m_unwritten == 0)
        m_unwritten = errno != 0 ? errno : EIO;
}
