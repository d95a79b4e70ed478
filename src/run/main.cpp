#include "run/options.h"
#include "run/run_sequence.h"
#include "run/standard_streams.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    holdClosedStandardStreams(); // before anything opens a file
    QCoreApplication application(argc, argv);
    const Options options = parseOptions(argc, argv);
    switch (options.mode) {
    case Options::Mode::Help:
        std::fputs(usageText().toUtf8().constData(), stdout);
        return 0;
    case Options::Mode::Version:
        std::fputs(versionLine().toUtf8().append('\n').constData(), stdout);
        return 0;
    case Options::Mode::UnknownOption:
        std::fprintf(stderr, "entrylinker: unknown option '%s'\nTry 'entrylinker --help'.\n",
                     options.unknownOption.toLocal8Bit().constData());
        return kUsageError;
    case Options::Mode::Run:
        break;
    }
    const std::unique_ptr<Effects> effects = effectsFor(options.preview);
    const RunCounts counts =
        options.job == Options::Job::UnlinkAll ? unlinkAll(*effects) : runAllPhases(*effects);
    if (options.preview && counts.failed())
        return options.check ? kCheckCouldNotRun : kPreviewFailed;
    if (options.check)
        return counts.needsAttention() ? kNeedsAttention
               : counts.changed()      ? kRunWouldChange
                                       : kNothingToDo;
    // Whatever failed was carried past; callers such as package hooks must never see a failure.
    return 0;
}
