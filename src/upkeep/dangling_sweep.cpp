#include "upkeep/dangling_sweep.h"

#include "system/directories.h"
#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/log_category.h"
#include "system/printable_path.h"
#include "system/shell_command.h"
#include "system/shell_quote.h"

#include <QDebug>
#include <sys/stat.h>

QString sweptPathOf(const QString &directory)
{
    // A directory of the list that a distribution made a link (/usr/lib/mozilla/plugins, say)
    // is swept inside once the path goes through the link; find would not follow it, and the
    // dangling links of removed applications would stay there for good. A dangling one stays as
    // written, for find to delete.
    const QByteArray path = directory.toUtf8();
    // Only where the mirroring follows too: a directory of the list below a target directory
    // (mime/packages, polkit-1/actions) is reached through the target, where no link is followed.
    for (const LinkRule &rule : kLinkPlan)
        if (rule.targetDir && liesBelow(path, rule.targetDir) && path != rule.targetDir)
            return directory;
    struct stat status {
    };
    if (::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode) &&
        ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return directory + QLatin1Char('/');
    return directory;
}

CommandEnd sweepDanglingLinks(const QString &directory)
{
    // The triplet in one of the directories is another program's output: keep it one word.
    return runShellCommand(QStringLiteral("find ") + shellQuoted(sweptPathOf(directory)) +
                           QStringLiteral(" -xtype l -delete"));
}

SweepOutcome sweepAllDanglingLinks(Effects *effects)
{
    SweepOutcome outcome{queryHostTriplet(), {}};
    for (const QString &directory : sweepDirectories(outcome.triplet)) {
        const CommandEnd end = effects ? effects->sweep(directory) : sweepDanglingLinks(directory);
        if (end == CommandEnd::Finished)
            continue;
        // A big tree on a cold disk can outlast the limit; nothing would start another run.
        outcome.unfinished.append(directory);
        qCWarning(lcEntrylinker).noquote()
            << "the sweep of" << printablePath(directory.toUtf8()) << "did not finish: find"
            << howItEnded(end) +
                   QStringLiteral("; this run removes its own dangling links there itself");
    }
    return outcome;
}
