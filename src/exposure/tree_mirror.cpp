#include "exposure/tree_mirror.h"

#include "exposure/link_replace.h"
#include "exposure/tree_walk.h"

#include <QDebug>
#include <QDir>
#include <cerrno>
#include <unistd.h>

namespace
{

/// True when `content`, read from the link at `linkPath`, leads to exactly `entryPath`.
bool linkLeadsTo(const QByteArray &content, const QByteArray &linkPath, const QByteArray &entryPath,
                 bool entryPathClean)
{
    if (content == entryPath) // the common case, decided without building any text
        return entryPathClean;
    QString target = QString::fromUtf8(content);
    if (!target.startsWith(QLatin1Char('/')))
        target = QString::fromUtf8(linkPath.left(linkPath.lastIndexOf('/') + 1)) + target;
    return QDir::cleanPath(target) == QString::fromUtf8(entryPath);
}

/// A plain symlink into an empty place, creating the directories on the way when missing.
/// Sets `raced` when something appeared at the place meanwhile.
bool linkIntoEmptyPlace(const QByteArray &content, const QByteArray &path, bool &raced)
{
    if (::symlink(content.constData(), path.constData()) == 0)
        return true;
    if (errno == ENOENT) {
        makeDirectoryWithParents(path.left(path.lastIndexOf('/')));
        if (::symlink(content.constData(), path.constData()) == 0)
            return true;
    }
    raced = errno == EEXIST;
    return false;
}

void logLinkFailure(const QByteArray &entryPath, const QByteArray &linkPath)
{
    // No file, line or function: the line is the same in every build.
    QMessageLogger(nullptr, 0, nullptr).debug() << "link failed" << QString::fromUtf8(entryPath)
                                                << "=>" << QString::fromUtf8(linkPath) << -1;
}

/// `path` with exactly one "/" at its end.
QByteArray withSlash(QByteArray path)
{
    if (!path.endsWith('/'))
        path.append('/');
    return path;
}

} // namespace

void mirrorEntry(const QByteArray &entryPath, const QByteArray &linkPath, bool entryPathClean)
{
    // A second look only when another process filled the empty place first.
    for (int look = 0; look < 2; ++look) {
        QByteArray current;
        bool raced = false;
        switch (inspectLinkPlace(linkPath, current)) {
        case LinkPlace::Link:
            if (linkLeadsTo(current, linkPath, entryPath, entryPathClean) ||
                replaceWithSymlinkAtomically(entryPath, linkPath))
                return;
            break;
        case LinkPlace::Occupied:
            if (replaceWithSymlinkAtomically(entryPath, linkPath))
                return;
            break;
        case LinkPlace::Empty:
            if (linkIntoEmptyPlace(entryPath, linkPath, raced))
                return;
            break;
        }
        if (!raced)
            break;
    }
    logLinkFailure(entryPath, linkPath);
}

void mirrorTree(const QString &sourceDir, const QString &targetDir)
{
    // P is the source as given plus the path below it; T the clean absolute target plus the same.
    QByteArray entryPath = withSlash(sourceDir.toUtf8());
    QByteArray linkPath = withSlash(QDir::cleanPath(QDir(targetDir).absolutePath()).toUtf8());
    // Names below the source are never "." or "..", so P is clean exactly when the source is.
    const bool entryPathsClean =
        QDir::cleanPath(sourceDir) + QLatin1Char('/') == QString::fromUtf8(entryPath);
    const auto entryBase = entryPath.size();
    const auto linkBase = linkPath.size();
    walkTreeFiles(entryPath, [&](const QByteArray &relative) {
        entryPath.truncate(entryBase);
        linkPath.truncate(linkBase);
        mirrorEntry(entryPath.append(relative), linkPath.append(relative), entryPathsClean);
    });
}
