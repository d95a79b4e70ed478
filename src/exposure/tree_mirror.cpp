#include "exposure/tree_mirror.h"

#include "exposure/link_replace.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace
{

/// True when `content`, read from the link at `linkPath`, leads to exactly `entryPath`.
bool linkLeadsTo(const QByteArray &content, const QString &linkPath, const QString &entryPath)
{
    QString target = QString::fromUtf8(content);
    if (!target.startsWith(QLatin1Char('/')))
        target = QFileInfo(linkPath).path() + QLatin1Char('/') + target;
    return QDir::cleanPath(target) == entryPath;
}

/// A plain symlink into an empty place, creating the directories on the way when missing.
bool linkIntoEmptyPlace(const QByteArray &content, const QByteArray &path, const QString &linkPath)
{
    if (::symlink(content.constData(), path.constData()) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    QDir().mkpath(QFileInfo(linkPath).path());
    return ::symlink(content.constData(), path.constData()) == 0;
}

void logLinkFailure(const QString &entryPath, const QString &linkPath)
{
    // No file, line or function: the line is the same in every build.
    QMessageLogger(nullptr, 0, nullptr).debug()
        << "link failed" << entryPath << "=>" << linkPath << -1;
}

} // namespace

void mirrorEntry(const QString &entryPath, const QString &linkPath)
{
    const QByteArray content = entryPath.toUtf8();
    const QByteArray path = linkPath.toUtf8();
    QByteArray current;
    bool linked = false;
    switch (inspectLinkPlace(path, current)) {
    case LinkPlace::Link:
        if (linkLeadsTo(current, linkPath, entryPath))
            return;
        linked = replaceWithSymlinkAtomically(content, path);
        break;
    case LinkPlace::Occupied:
        linked = replaceWithSymlinkAtomically(content, path);
        break;
    case LinkPlace::Empty:
        linked = linkIntoEmptyPlace(content, path, linkPath);
        break;
    }
    if (!linked)
        logLinkFailure(entryPath, linkPath);
}

void mirrorTree(const QString &sourceDir, const QString &targetDir)
{
    const QDir source(sourceDir);
    const QDir target(targetDir);
    const QString prefix =
        sourceDir.endsWith(QLatin1Char('/')) ? sourceDir : sourceDir + QLatin1Char('/');
    QDirIterator walk(sourceDir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = source.relativeFilePath(walk.next());
        mirrorEntry(prefix + relative, target.absoluteFilePath(relative));
    }
}
