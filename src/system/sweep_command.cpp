#include "system/sweep_command.h"

#include "system/directories.h"
#include "system/layout.h"
#include "system/shell_quote.h"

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

CommandEnd listDanglingLinks(
    const QString &directory,
    const std::function<void(const QByteArray &path, const QByteArray &content)> &listed)
{
    // The cheap tests first: the type from the listing, then the content, and only then a look
    // at what the link leads to. In the C locale the pattern matches bytes, whatever the names
    // hold. The triplet in one of the directories is another program's output: keep it one word.
    // The content comes along, read once by find: the program judges by it and reads the link
    // again only once it is moved aside.
    const QString pattern =
        QString::fromLatin1(withTrailingSlash(kApplicationsRoot)) + QLatin1Char('*');
    QByteArray path;
    bool havePath = false;
    const CommandExit listing = runShellCommandReading(
        QStringLiteral("LC_ALL=C find ") + shellQuoted(sweptPathOf(directory)) +
            QStringLiteral(" -type l -lname ") + shellQuoted(pattern) +
            QStringLiteral(" -xtype l -printf '%p\\0%l\\0'"),
        [&](const QByteArray &record) {
            // Copies: the record lies in the runner's buffer, which the next read overwrites.
            if (!havePath) {
                path = cleanPath(QByteArray(record.constData(), record.size()));
                havePath = true;
                return;
            }
            havePath = false;
            listed(path, QByteArray(record.constData(), record.size()));
        });
    return listing.end;
}
