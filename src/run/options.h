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
    bool check = false;    ///< a preview whose exit status tells what it found
    QString unknownOption; ///< the first unknown option, for Mode::UnknownOption
};

/// The exit statuses of --check; a usage error is 2, as for any run.
enum CheckStatus {
    kNothingToDo = 0,      ///< a run would change nothing, and nothing needs attention
    kRunWouldChange = 1,   ///< a run would change something, and nothing needs attention
    kUsageError = 2,       ///< the command line was not understood
    kNeedsAttention = 3,   ///< something needs someone to look, whatever a run would change
    kCheckCouldNotRun = 4, ///< what the check found is not known: its lines could not be written
};

/// The exit status of a dry run whose lines could not all be written; a real run's is always 0.
constexpr int kPreviewFailed = 1;

/// Reads the arguments after the program's name. Words that do not begin with "-" (maintainer
/// scripts pass "configure" and a version) are ignored, as is everything after "--".
Options parseOptions(int argc, const char *const argv[]);

/// The usage text that --help prints.
QString usageText();

/// The line that --version prints.
QString versionLine();
