#include "system/host_triplet.h"

#include "system/layout.h"
#include "system/run_report.h"
#include "system/shell_command.h"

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

namespace
{

/// The compiler's answer, and whether it was cut short: how it ended then.
struct CompilerAnswer {
    HostTriplet triplet;
    CommandEnd end;
    bool cutShort;
};

const char kTripletCommand[] = "gcc -dumpmachine";

CompilerAnswer askCompiler()
{
    QProcess process;
    startShellCommand(process, QString::fromLatin1(kTripletCommand));
    const CommandEnd end = commandEndOf(process, process.waitForFinished(kShellCommandTimeoutMs));
    // A compiler cut short may have written part of its name: no directory is named after that.
    if (end == CommandEnd::TimedOut || end == CommandEnd::Crashed)
        return {buildMultiarch(), end, true};
    const HostTriplet answer = hostTripletFromOutput(process.readAll());
    return {isPlainPathComponent(answer) ? answer : buildMultiarch(), end, false};
}

} // namespace

HostTriplet queryHostTriplet(RunReport &report)
{
    const CompilerAnswer answer = askCompiler();
    if (answer.cutShort)
        report.hostTripletFallback(QString::fromLatin1(kTripletCommand), howItEnded(answer.end),
                                   answer.triplet);
    return answer.triplet;
}

HostTriplet queryHostTriplet()
{
    return askCompiler().triplet;
}
