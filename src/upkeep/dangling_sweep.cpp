#include "upkeep/dangling_sweep.h"

#include "run/host_triplet.h"
#include "run/shell_command.h"
#include "run/shell_quote.h"

#include <QDir>

void sweepDanglingLinks(const QString &directory)
{
    // The triplet in one of the directories is another program's output: keep it one word.
    runShellCommand(QStringLiteral("find ") + shellQuoted(directory) +
                    QStringLiteral(" -xtype l -delete"));
}

void sweepAllDanglingLinks()
{
    const HostTriplet triplet = queryHostTriplet();
    const QDir share(QStringLiteral("/usr/share"));
    const QString sweepList[] = {
        share.absoluteFilePath(QStringLiteral("applications")),
        share.absoluteFilePath(QStringLiteral("icons")),
        share.absoluteFilePath(QStringLiteral("mime/packages")),
        share.absoluteFilePath(QStringLiteral("glib-2.0")),
        share.absoluteFilePath(QStringLiteral("dbus-1/services")),
        QStringLiteral("/etc/xdg/autostart"),
        share.absoluteFilePath(QStringLiteral("fcitx")),
        share.absoluteFilePath(QStringLiteral("help")),
        share.absoluteFilePath(QStringLiteral("locale")),
        multiarchFcitxDir(triplet),
        QStringLiteral("/usr/lib/mozilla/plugins"),
        share.absoluteFilePath(QStringLiteral("polkit-1/actions")),
        share.absoluteFilePath(QStringLiteral("fonts")),
        QStringLiteral("/etc/fonts/conf.d"),
    };
    for (const QString &directory : sweepList)
        sweepDanglingLinks(directory);
}
