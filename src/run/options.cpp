/*
 * Reads the command line in one pass from left to right and supplies the texts that main prints.
 * Recognised options only set flags, and the mode is settled after the loop, so their order does
 * not matter. An unknown option ends the pass at once and outranks a help or version request seen
 * before it.
 */
#include "run/options.h"

#include <cstring>

Options parseOptions(int argc, const char *const argv[])
{
    Options options;
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        // Must precede the tests below, which would report "--" as an unknown option.
        if (std::strcmp(argument, "--") == 0)
            break;
        // An empty argument is skipped here too, while a lone "-" goes on and counts as unknown.
        if (argument[0] != '-')
            continue;
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            version = true;
        } else if (std::strcmp(argument, "-n") == 0 || std::strcmp(argument, "--dry-run") == 0) {
            options.preview = true;
        } else if (std::strcmp(argument, "--check") == 0) {
            options.preview = true;
            options.check = true;
        } else if (std::strcmp(argument, "--unlink-all") == 0) {
            options.job = Options::Job::UnlinkAll;
        } else {
            // `--bad --check` still sets `check`; `--bad -- --check` does not, as the scan stops
            // at "--".
            options.mode = Options::Mode::UnknownOption;
            options.unknownOption = QString::fromLocal8Bit(argument);
            // Nothing else is done when anything is unclear; a check still says so as a check.
            for (int rest = i + 1; rest < argc && std::strcmp(argv[rest], "--") != 0; ++rest)
                options.check = options.check || std::strcmp(argv[rest], "--check") == 0;
            return options;
        }
    }
    // Help wins over version, and both over a job: `-n --version` only prints the version.
    options.mode = help      ? Options::Mode::Help
                   : version ? Options::Mode::Version
                             : Options::Mode::Run;
    return options;
}

QString usageText()
{
    // The statuses named here repeat kUsageError, kPreviewFailed and the CheckStatus values by
    // hand, so a change to one needs the other.
    return QStringLiteral(
        "Usage: entrylinker [OPTION]\n"
        "Link the entries of every application under /opt/apps into /usr/share, /etc and\n"
        "/usr/lib, after deleting dangling links, then refresh the system caches.\n"
        "\n"
        "  -n, --dry-run     decide everything, change nothing, and print one line per\n"
        "                    change\n"
        "      --check       as --dry-run, for a monitor: the first line states the status,\n"
        "                    which is the exit status: 0 (OK) when a run would change\n"
        "                    nothing and nothing needs attention, 1 (WARNING) when a run\n"
        "                    would change something, 2 (CRITICAL) when something needs\n"
        "                    attention (a place kept, a link failed, an application\n"
        "                    passed over or untrusted, a cache tool's complaint in the\n"
        "                    last run), 3 (UNKNOWN) when the check could not run (its\n"
        "                    lines could not be written, or an unknown option)\n"
        "      --unlink-all  remove every link of this program's and the empty directories\n"
        "                    it made, then refresh the caches (with --dry-run: tell which)\n"
        "  -h, --help        show this help and exit\n"
        "      --version     show the version and exit\n"
        "\n"
        "Other words on the command line are ignored. A run exits with 0 whatever happened;\n"
        "a dry run whose lines cannot be written exits with 1, and a command line that is\n"
        "not understood with 2.\n"
        "See entrylinker(8).\n");
}

QString versionLine()
{
    // ENTRYLINKER_VERSION has to be a string literal, since QStringLiteral works on nothing else;
    // the caller adds the newline.
    return QStringLiteral("entrylinker ") + QStringLiteral(ENTRYLINKER_VERSION);
}
