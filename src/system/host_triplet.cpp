#include "system/host_triplet.h"

#include "system/shell_command.h"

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
    process.waitForFinished(kShellCommandTimeoutMs);
    // After a timeout this is what the compiler had written so far.
    return hostTripletFromOutput(process.readAll());
}
