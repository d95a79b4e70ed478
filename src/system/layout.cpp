#include "system/layout.h"

#include "system/directories.h"

#include <QDir>

QStringList sweepDirectories(const HostTriplet &triplet)
{
    const QDir share(QStringLiteral("/usr/share"));
    QStringList directories;
    for (const SweepEntry &entry : kSweepList) {
        if (entry.shareSubPath)
            directories.append(share.absoluteFilePath(QString::fromLatin1(entry.shareSubPath)));
        else if (entry.fixedPath)
            directories.append(QString::fromLatin1(entry.fixedPath));
        else
            directories.append(multiarchFcitxDir(triplet));
    }
    return directories;
}

bool isPlainPathComponent(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..") &&
           !text.contains(QLatin1Char('/')) && !text.contains(QChar(0));
}

QString multiarchFcitxDir(const HostTriplet &triplet)
{
    // The answer comes from another program: one that is not a single plain path component
    // must not lead the links or the sweep out of /usr/lib, so it counts as no answer.
    return QStringLiteral("/usr/lib/") + (isPlainPathComponent(triplet) ? triplet : QString()) +
           QStringLiteral("/fcitx");
}

QByteArray targetDirOf(const LinkRule &rule, const HostTriplet &triplet)
{
    return cleanPath(rule.targetDir ? QByteArray(rule.targetDir)
                                    : multiarchFcitxDir(triplet).toUtf8());
}
