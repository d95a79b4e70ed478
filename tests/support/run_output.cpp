/*
 * Turns what a run printed or logged into lists that tests can compare. Standard output is split
 * into lines, then picked by leading word and sorted, and names printed in it can be decoded to
 * bytes. Failure lines of a real run are rewritten in the dry run's words, so the two kinds of run
 * compare line by line.
 */
#include "run_output.h"

#include <QDir>
#include <QRegularExpression>

namespace
{

// What Qt 5 and Qt 6 index their byte arrays and lists with.
using Index = decltype(QByteArray().size());

} // namespace

QStringList outputLines(const ProgramRun &run)
{
    return QString::fromUtf8(run.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList linesOf(const QStringList &lines, const QString &word)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(word + QLatin1Char(' ')))
            found.append(line.mid(word.size() + 1));
    found.sort();
    return found;
}

QByteArray printedPathBytes(const QString &printed)
{
    const QByteArray text = printed.toUtf8();
    QByteArray bytes;
    for (Index at = 0; at < text.size(); ++at) {
        if (text.at(at) != '\\' || at + 1 == text.size()) {
            bytes.append(text.at(at));
            continue;
        }
        const char escaped = text.at(++at);
        if (escaped == 'n') {
            bytes.append('\n');
        } else if (escaped == 't') {
            // Here `at` stands on the 'x', so both digits must still lie ahead: "\x41" gives one
            // byte 'A', while a cut-off "\x4" falls to the last branch and gives "x4".
            bytes.append('\t');
        } else if (escaped == 'x' && at + 2 < text.size()) {
            bytes.append(char(text.mid(at + 1, 2).toInt(nullptr, 16)));
            at += 2;
        } else {
            bytes.append(escaped);
        }
    }
    return bytes;
}

QStringList failuresOfLog(const QStringList &log)
{
    static const QRegularExpression failureLine(
        QStringLiteral("^link failed \"(.*)\" => \"(.*)\" -1$"));
    // The operator's lines come in the category "entrylinker", which Qt names first; they say
    // "kept" and "failed" where the dry run says "keep" and "fail".
    static const QRegularExpression meaning(QStringLiteral("^entrylinker: (kept|failed) (.*)$"));
    QStringList failures;
    for (Index i = 0; i < log.size(); ++i) {
        if (!failureLine.match(log.at(i)).hasMatch())
            continue;
        // value() gives an empty string past the end, so a failure on the last line is reported
        // without a reason rather than read out of range.
        const QRegularExpressionMatch next = meaning.match(log.value(i + 1));
        if (!next.hasMatch()) {
            failures.append(QStringLiteral("<no reason> ") + log.at(i));
            continue;
        }
        failures.append((next.captured(1) == QLatin1String("kept") ? QStringLiteral("keep ")
                                                                   : QStringLiteral("fail ")) +
                        next.captured(2));
    }
    return failures;
}

bool mountReadOnly(const QString &dir)
{
    // Remounting needs a mount point, which the first bind makes of `dir`.
    return QDir().mkpath(dir) && runMount({"--bind", dir, dir}) &&
           runMount({"-o", "remount,bind,ro", dir});
}
