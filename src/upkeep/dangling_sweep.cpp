#include "upkeep/dangling_sweep.h"

#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/shell_command.h"
#include "system/shell_quote.h"

void sweepDanglingLinks(const QString &directory)
{
    // -H: a swept directory that a distribution made a link (/usr/lib/mozilla/plugins, say) is
    // swept inside, as the mirroring links inside it; a dangling one is itself deleted. The
    // triplet in one of the directories is another program's output: keep it one word.
    runShellCommand(QStringLiteral("find -H ") + shellQuoted(directory) +
                    QStringLiteral(" -xtype l -delete"));
}

void sweepAllDanglingLinks(Effects *effects)
{
    const HostTriplet triplet = queryHostTriplet();
    for (const QString &directory : sweepDirectories(triplet)) {
        if (effects)
            effects->sweep(directory);
        else
            sweepDanglingLinks(directory);
    }
}
