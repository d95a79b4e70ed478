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
    // The operator's lines come in the category "entrylinker", which Qt names first.
    const QString reasonPrefix = QStringLiteral("entrylinker: reason: ");
    QStringList failures;
    for (Index i = 0; i < log.size(); ++i) {
        const QRegularExpressionMatch failure = failureLine.match(log.at(i));
        if (!failure.hasMatch())
            continue;
        const QString next = log.value(i + 1);
        if (!next.startsWith(reasonPrefix)) {
            failures.append(QStringLiteral("<no reason> ") + log.at(i));
            continue;
        }
        const QString reason = next.mid(reasonPrefix.size());
        if (reason == QLatin1String("another file is there"))
            failures.append(QStringLiteral("keep ") + failure.captured(2) + QStringLiteral(": ") +
                            reason);
        else
            failures.append(QStringLiteral("fail ") + failure.captured(2) + QStringLiteral(" -> ") +
                            failure.captured(1) + QStringLiteral(": ") + reason);
    }
    return failures;
}

bool mountReadOnly(const QString &dir)
{
    return QDir().mkpath(dir) && runMount({"--bind", dir, dir}) &&
           runMount({"-o", "remount,bind,ro", dir});
}
