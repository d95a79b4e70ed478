#pragma once

#include "system/teller.h"

#include <QByteArray>
#include <cstdio>

/// A real run's teller: each event's log line at its row's level in the category "entrylinker",
/// after the long-standing "link failed" line where the row says so, and the summary at info
/// level.
class OperatorLog : public Teller
{
public:
    /// Writes the row's log line, if it has one.
    void tell(const EventRow &row, LineFields fields) override;
    /// Writes "summary: COUNTS; N empty directories removed".
    void tellSummary(const RunCounts &counts) override;
};

/// A dry run's teller: each event's preview line and the summary on standard output; an event
/// with no preview line that the operator's log warns about is a warning in a preview too.
class PreviewLines : public Teller
{
public:
    /// A preview's lines; `headed` (a check), held until the summary and written after the
    /// check's status line, which a monitor reads first.
    explicit PreviewLines(bool headed = false);
    ~PreviewLines() override;
    PreviewLines(const PreviewLines &) = delete;
    PreviewLines &operator=(const PreviewLines &) = delete;
    /// Prints the row's preview line, or writes its log line if that is a warning.
    void tell(const EventRow &row, LineFields fields) override;
    /// Prints "dry run: COUNTS; ... to sweep, ... to withdraw, ... to remove; nothing was changed".
    void tellSummary(const RunCounts &counts) override;
    /// Writes out what standard output still holds: 0 once every line is written, else the errno
    /// of the first write that failed.
    int flush();

private:
    /// Writes `line` and a line break on standard output, or holds them while headed.
    void print(const QString &line);
    /// Writes `bytes` on standard output.
    void write(const QByteArray &bytes);

    bool m_headed;
    // While headed, the lines so far: in an unnamed file where one can be made, since a run that
    // would change a theme's million places must not hold their lines in memory.
    std::FILE *m_spool = nullptr;
    QByteArray m_held;
    int m_unwritten = 0; // the errno of the first write that failed
};
