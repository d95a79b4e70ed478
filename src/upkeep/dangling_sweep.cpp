#include "upkeep/dangling_sweep.h"

#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/shell_command.h"
#include "system/shell_quote.h"

void sweepDanglingLinks(const QString &directory)
{
    // The triplet in one of the directories is another program's output: keep it one word.
    runShellCommand(QStringLiteral("find ") + shellQuoted(directory) +
                    QStringLiteral(" -xtype l -delete"));
}

void sweepAllDanglingLinks()
{
    const HostTriplet triplet = queryHostTriplet();
    for (const QString &directory : sweepDirectories(triplet))
        sweepDanglingLinks(directory);
}
