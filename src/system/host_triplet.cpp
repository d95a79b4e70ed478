/*
 * Asks the compiler for the host triplet, trims its raw output to a bare name, and falls back on
 * the name fixed at build time when the command is cut short or its text cannot name one
 * directory.
 */
#include "system/host_triplet.h"

#include "system/layout.h"
#include "system/log_category.h"
#include "system/shell_command.h"

#include <QDebug>
#include <QProcess>

HostTriplet hostTripletFromOutput(const QByteArray &output)
{
    const auto nul = output.indexOf('\0');
    HostTriplet triplet = QString::fromUtf8(nul < 0 ? output : output.left(nul));
    // For "x86_64-linux-gnu" and a line break, `end` goes from 17 to 16; text of white space alone
    // ends at 0, an empty triplet.
    auto end = triplet.size();
    while (end > 0 && triplet.at(end - 1).isSpace())
        --end;
    triplet.truncate(end);
    return triplet;
}

HostTriplet buildMultiarch()
{
    // The macro must expand to a string literal, since QStringLiteral builds the string at compile
    // time.
    return QStringLiteral(ENTRYLINKER_BUILD_MULTIARCH);
}

HostTriplet queryHostTriplet()
{
    QProcess process;
    startShellCommand(process, QStringLiteral("gcc -dumpmachine"));
    const CommandEnd end = commandEndOf(process, process.waitForFinished(kShellCommandTimeoutMs));
    // A compiler cut short may have written part of its name: no directory is named after that.
    if (end == CommandEnd::TimedOut || end == CommandEnd::Crashed) {
        qCWarning(lcEntrylinker).noquote()
            << "the command \"gcc -dumpmachine\"" << howItEnded(end) + QLatin1Char(';')
            << "the host triplet is taken as" << buildMultiarch() + QLatin1Char(',')
            << "the multiarch name the program was built for";
        return buildMultiarch();
    }
    // Any other end is judged by its text alone: empty output fails the component check and so
    // gives the build's name.
    const HostTriplet answer = hostTripletFromOutput(process.readAll());
    return isPlainPathComponent(answer) ? answer : buildMultiarch();
}
