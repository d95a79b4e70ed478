/*
 * Turns the parsed command line into one action and an exit status. Help, version and an unknown
 * option return from the switch before any effects exist, so they touch nothing on the system. A
 * run picks its effects from `preview` and `check`, hands them to one of the two jobs, and derives
 * the status from the counts that job returns.
 */
#include "run/options.h"
#include "run/run_sequence.h"
#include "run/standard_streams.h"
#include "system/check_status.h"
#include "system/printable_path.h"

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
        // The message above goes to stderr either way; a check also owes its monitor a status line
        // on stdout.
        if (!options.check)
            return kUsageError;
        std::fputs(checkUnknownLine(QStringLiteral("unknown option '%1'")
                                        .arg(printablePath(options.unknownOption.toLocal8Bit())))
                       .toUtf8()
                       .append('\n')
                       .constData(),
                   stdout);
        return static_cast<int>(CheckStatus::Unknown);
    case Options::Mode::Run:
        break;
    }
    const std::unique_ptr<Effects> effects = effectsFor(options.preview, options.check);
    const RunCounts counts =
        options.job == Options::Job::UnlinkAll ? unlinkAll(*effects) : runAllPhases(*effects);
    // Tested before `preview` because --check sets both: the other way round, a check with
    // failures would exit with 1, which a monitor reads as WARNING.
    if (options.check)
        return static_cast<int>(checkStatusOf(counts));
    if (options.preview && counts.failed())
        return kPreviewFailed;
    // Whatever failed was carried past; callers such as package hooks must never see a failure.
    return 0;
}
