#pragma once

#include <QString>

/// What the command line asks for.
struct Options {
    enum class Mode {
        Run,           ///< a job, as `job`, `preview` and `check` say
        Help,          ///< print the usage
        Version,       ///< print the version
        UnknownOption, ///< an option that is none of these
    };
    /// What a run does to the system.
    enum class Job {
        Link,      ///< the whole job, as with no arguments
        UnlinkAll, ///< take every link of this program's away, and its empty directories
    };
    Mode mode = Mode::Run;
    Job job = Job::Link;
    bool preview = false;  ///< decide everything, change nothing, print the changes
    bool check = false;    ///< a preview whose status tells what it found; also given with an
                           ///< unknown option, whose status it then decides
    QString unknownOption; ///< the first unknown option, for Mode::UnknownOption
};

/// The exit status of a command line that is not understood, without --check.
constexpr int kUsageError = 2;

/// The exit status of a dry run whose lines could not all be written; a real run's is always 0.
constexpr int kPreviewFailed = 1;

/// Reads the arguments after the program's name. Words that do not begin with "-" (maintainer
/// scripts pass "configure" and a version) are ignored, as is everything after "--". Past an
/// unknown option only --check is looked for, since a monitor must hear its status then too.
Options parseOptions(int argc, const char *const argv[]);

/// The usage text that --help prints.
QString usageText();

/// The line that --version prints.
QString versionLine();
