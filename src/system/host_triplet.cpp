#include "system/host_triplet.h"

#include "system/log_category.h"
#include "system/run_report.h"
#include "system/shell_command.h"

#include <QDebug>
#include <QProcess>

HostTriplet hostTripletFromOutput(const QByteArray &output)
{
    const auto nul = output.indexOf('\0');
    HostTriplet triplet = QString::fromUtf8(nul < 0 ? output : output.left(nul));
    auto end = triplet.size();
    while (end > 0 && triplet.at(end - 1).isSpace())
        --end;
    triplet.truncate(end);
    return triplet;
}

HostTriplet queryHostTriplet()
{
    QProcess process;
    startShellCommand(process, QStringLiteral("gcc -dumpmachine"));
    const CommandEnd end = commandEndOf(process, process.waitForFinished(kShellCommandTimeoutMs));
    // After a timeout this is what the compiler had written so far.
    const HostTriplet triplet = hostTripletFromOutput(process.readAll());
    if (end == CommandEnd::TimedOut || end == CommandEnd::Crashed)
        qCWarning(lcEntrylinker).noquote()
            << "the command \"gcc -dumpmachine\"" << howItEnded(end) + QLatin1Char(';')
            << "the host triplet is what it wrote by then:"
            << QLatin1Char('"') + printablePath(triplet.toUtf8()) + QLatin1Char('"');
    return triplet;
}
