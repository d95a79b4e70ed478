// entrylinker's outside commands, run again one at a time through the program's own runner
// (runShellCommand: a fresh QProcess, "bash -c LINE", a wait of at most 30 s), so that what they
// cost in a run can be taken from its time and leave its own work. bench/run records the lines
// from one run and replays them after each of the program's runs.
//
//   replay FILE    # one command line per line; prints the microseconds the commands took
//
// Only the loop is timed: starting this process is not a cost the program's run has twice.

#include "system/shell_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: replay FILE\n");
        return 2;
    }
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "replay: cannot read %s\n", argv[1]);
        return 1;
    }
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    QElapsedTimer timer;
    timer.start();
    for (const QString &line : lines)
        runShellCommand(line);
    std::printf("%lld\n", static_cast<long long>(timer.nsecsElapsed() / 1000));
    return 0;
}
