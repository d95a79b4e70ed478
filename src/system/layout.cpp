#include "system/layout.h"

#include "system/directories.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"

#include <QDir>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

QStringList pluginDirectoriesThereAre()
{
    QStringList found;
    // A directory, not a link: a link there (to /, say) would take the sweep and the clearing, and
    // an undo, wherever it leads.
    const auto holds = [](int dirFd, const char *path) {
        struct stat status {
        };
        return ::fstatat(dirFd, path, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    };
    const UniqueFd lib(::open("/usr/lib", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lib.valid())
        return found;
    if (holds(lib.get(), "fcitx"))
        found.append(QStringLiteral("/usr/lib/fcitx"));
    QStringList multiarch;
    listEntries(lib.get(), [&](const char *name, unsigned char type) {
        struct stat status {
        };
        if (type == DT_DIR ||
            (type == DT_UNKNOWN && ::fstatat(lib.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(status.st_mode)))
            // A name that is not UTF-8 would reach find as another name; no triplet is one.
            if (QString::fromUtf8(name).toUtf8() == name &&
                holds(lib.get(), QByteArray(name).append("/fcitx").constData()))
                multiarch.append(QStringLiteral("/usr/lib/") + QString::fromUtf8(name) +
                                 QStringLiteral("/fcitx"));
        return true;
    });
    multiarch.sort();
    return found + multiarch;
}

QStringList sweepDirectories(const HostTriplet &triplet, const QStringList &plugins)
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
    // Another compiler (or none) since named another directory: its dead links are ours too.
    const QString current = QDir::cleanPath(multiarchFcitxDir(triplet));
    for (const QString &other : plugins)
        if (other != current)
            directories.append(other);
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

bool isWrittenByTheRefresh(const char *name)
{
    static const char *const kWritten[] = {"icon-theme.cache", "gschemas.compiled",
                                           "mimeinfo.cache", "mime.cache"};
    // Asked of every file a walk meets: most names differ from all four at their first byte.
    for (const char *written : kWritten)
        if (name[0] == written[0] && std::strcmp(name, written) == 0)
            return true;
    return false;
}
