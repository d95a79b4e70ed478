#include "upkeep/dangling_sweep.h"

#include "system/directories.h"
#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/shell_command.h"
#include "system/shell_quote.h"
#include "system/tree_walk.h"

#include <sys/stat.h>

namespace
{

/// What "find DIR -xtype l" would list, found without running anything: links, at any depth and
/// not followed into directories, whose target does not exist.
void findDanglingLinks(const QString &directory, RunReport &report)
{
    const QByteArray base = withTrailingSlash(directory.toUtf8());
    walkTreeLinks(base, [&](const TreeEntry &entry) {
        struct stat target {
        };
        if (::fstatat(entry.dirFd, entry.name, &target, 0) != 0)
            report.danglingLink(base + entry.relativePath);
    });
}

} // namespace

void sweepDanglingLinks(const QString &directory)
{
    // The triplet in one of the directories is another program's output: keep it one word.
    runShellCommand(QStringLiteral("find ") + shellQuoted(directory) +
                    QStringLiteral(" -xtype l -delete"));
}

void sweepAllDanglingLinks(RunReport *report)
{
    const HostTriplet triplet = queryHostTriplet();
    for (const QString &directory : sweepDirectories(triplet)) {
        if (report && report->dryRun())
            findDanglingLinks(directory, *report);
        else
            sweepDanglingLinks(directory);
    }
}
