#include "run/host_triplet.h"

#include "run/shell_command.h"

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

QString multiarchFcitxDir(const HostTriplet &triplet)
{
    // The answer comes from another program: one that is not a single plain path component
    // must not lead the links or the sweep out of /usr/lib, so it counts as no answer.
    const bool singleComponent = !triplet.contains(QLatin1Char('/')) &&
                                 triplet != QLatin1String(".") && triplet != QLatin1String("..");
    return QStringLiteral("/usr/lib/") + (singleComponent ? triplet : QString()) +
           QStringLiteral("/fcitx");
}
