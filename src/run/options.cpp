#include "run/options.h"

#include <cstring>

Options parseOptions(int argc, const char *const argv[])
{
    Options options;
    bool help = false;
    bool version = false;
    bool dryRun = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            break;
        if (argument[0] != '-')
            continue;
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            version = true;
        } else if (std::strcmp(argument, "-n") == 0 || std::strcmp(argument, "--dry-run") == 0) {
            dryRun = true;
        } else {
            options.mode = Options::Mode::UnknownOption;
            options.unknownOption = QString::fromLocal8Bit(argument);
            return options; // nothing else is done when anything is unclear
        }
    }
    options.mode = help      ? Options::Mode::Help
                   : version ? Options::Mode::Version
                   : dryRun  ? Options::Mode::DryRun
                             : Options::Mode::Run;
    return options;
}

QString usageText()
{
    return QStringLiteral(
        "Usage: entrylinker [OPTION]\n"
        "Link the entries of every application under /opt/apps into /usr/share, /etc and\n"
        "/usr/lib, after deleting dangling links, then refresh the system caches.\n"
        "\n"
        "  -n, --dry-run  decide everything, change nothing, and print one line per change\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Other words on the command line are ignored. A run always exits with 0.\n"
        "See entrylinker(8).\n");
}

QString versionLine()
{
    return QStringLiteral("entrylinker ") + QStringLiteral(ENTRYLINKER_VERSION);
}
