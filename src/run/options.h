#pragma once

#include <QString>

/// What the command line asks for.
struct Options {
    enum class Mode {
        Run,           ///< the whole job, as with no arguments
        DryRun,        ///< decide everything, change nothing, print the changes
        Help,          ///< print the usage
        Version,       ///< print the version
        UnknownOption, ///< an option that is none of these
    };
    Mode mode = Mode::Run;
    QString unknownOption; ///< the first unknown option, for Mode::UnknownOption
};

/// Reads the arguments after the program's name. Words that do not begin with "-" (maintainer
/// scripts pass "configure" and a version) are ignored, as is everything after "--".
Options parseOptions(int argc, const char *const argv[]);

/// The usage text that --help prints.
QString usageText();

/// The line that --version prints.
QString versionLine();
