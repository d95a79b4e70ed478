// Mirroring one source tree into its target directory: the walk, and what it does at each kind
// of entry. A file is linked if it is trusted (linkEntry has the life of its place); what is not
// to be linked any more has its old link removed; what others can change is withdrawn from the
// target side, never walked. The trade-off: the trust of every entry costs a stat in each run,
// as a file's owner and mode can change without anything else changing.

#include "exposure/tree_mirror.h"

#include "exposure/place_decision.h"
#include "exposure/stale_links.h"
#include "system/directories.h"
#include "system/tree_walk.h"
#include "system/trust.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{

/// What a user other than root can change of the entry, with one stat for a file; for a link,
/// the way it leads is followed and checked.
Untrusted untrustedPartOf(const Mirror &mirror, const TreeEntry &entry)
{
    if (entry.isLink) {
        const PathIndex slash = entry.relativePath.lastIndexOf('/');
        const QByteArray realDir = slash < 0 ? mirror.realBase.left(mirror.realBase.size() - 1)
                                             : mirror.realBase + entry.relativePath.left(slash);
        const WayEnd way = followTrustedWay(entry.dirFd, realDir, entry.name);
        if (way.untrusted.path.isEmpty() && (!way.fd.valid() || !S_ISREG(way.status.st_mode)))
            return {mirror.entryPath, QStringLiteral("it no longer leads to a regular file")};
        return way.untrusted;
    }
    struct stat status {
    };
    if (::fstatat(entry.dirFd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
        return {mirror.entryPath, QStringLiteral("it is no longer a regular file")};
    QString reason = whoElseCanChange(status, entry.dirFd, entry.name);
    if (reason.isEmpty())
        return {};
    return {mirror.entryPath, std::move(reason)};
}

/// One walk of a source tree, its handlers over the mirroring's state.
class TreeMirroring
{
public:
    explicit TreeMirroring(Mirror &mirror) : m_mirror(mirror) {}

    /// Walks the open source tree `root`; told last, the directories it could not enter.
    void walk(UniqueFd root)
    {
        TreeWalkHandlers handlers;
        handlers.checkDirectory = [this](const TreeEntry &dir, int fd) { return enter(dir, fd); };
        handlers.file = [this](const TreeEntry &entry) { file(entry); };
        handlers.emptyDirectory = [this](const TreeEntry &dir) { noLongerAFile(dir); };
        handlers.special = [this](const TreeEntry &entry) { noLongerAFile(entry); };
        handlers.directoryLink = [this](const TreeEntry &entry) { directoryLink(entry); };
        handlers.cannotEnter = [this](const QByteArray &relative, int error) {
            m_notEntered.append({relative, error});
        };
        walkTreeFiles(std::move(root), handlers);
        // Without these lines the files below would be passed over without a word; told once the
        // walk is over, as where descriptors ran out logging must not need one.
        for (const auto &directory : m_notEntered)
            m_mirror.context.report.directoryNotEntered(
                m_mirror.entryPath.left(m_mirror.entryBase) + directory.first, directory.second);
    }

private:
    /// A subdirectory is entered only when no user other than root can change it; else its
    /// links are withdrawn from the target side.
    bool enter(const TreeEntry &directory, int fd)
    {
        struct stat status {
        };
        const QString reason = ::fstat(fd, &status) == 0
                                   ? whoElseCanChange(status, fd)
                                   : QString::fromLocal8Bit(std::strerror(errno));
        if (reason.isEmpty())
            return true;
        const QByteArray source =
            m_mirror.entryPath.left(m_mirror.entryBase) + directory.relativePath;
        m_mirror.context.report.untrusted(source, reason);
        m_mirror.context.withdrawals.push_back(
            {m_mirror.linkPath.left(m_mirror.linkBase) + directory.relativePath, source});
        return false;
    }

    /// A file, or a link to one: linked when trusted, else its link withdrawn.
    void file(const TreeEntry &entry)
    {
        m_mirror.setEntry(entry.relativePath);
        const Untrusted untrusted = untrustedPartOf(m_mirror, entry);
        if (untrusted.reason.isEmpty()) {
            linkEntry(m_mirror);
            return;
        }
        m_mirror.context.report.untrusted(untrusted.path, untrusted.reason);
        withdrawEntry(m_mirror, LinkRemoved::Untrusted);
    }

    /// An empty directory once a file (its old link goes when nothing below it needs the place:
    /// a file below would find the link in its way and have it removed), or a FIFO, socket or
    /// device, never linked: a FIFO there would hold up readers.
    void noLongerAFile(const TreeEntry &entry)
    {
        m_mirror.setEntry(entry.relativePath);
        withdrawEntry(m_mirror, LinkRemoved::NoLongerAFile);
    }

    /// Once linked as a file, now a link to a directory: its old link must not stay a way out of
    /// the target for the entries of another application below that name.
    void directoryLink(const TreeEntry &entry)
    {
        m_mirror.setEntry(entry.relativePath);
        const DirectoriesBeneath::Opened dir =
            m_mirror.targets.open(m_mirror.linkPath, m_mirror.slash, false);
        if (dir.fd >= 0)
            removeStaleOwnLink(m_mirror, dir.fd, m_mirror.linkPath, m_mirror.entryPath,
                               LinkRemoved::NoLongerAFile);
    }

    Mirror &m_mirror;
    QList<QPair<QByteArray, int>> m_notEntered;
};

} // namespace

void mirrorTree(const QString &sourceDir, const QString &targetDir, MirrorContext &context)
{
    const QByteArray entryBase = withTrailingSlash(sourceDir.toUtf8());
    // Names below the source are never "." or "..", so P is clean exactly when the source is.
    const bool entryPathsClean = cleanPath(sourceDir.toUtf8()) + '/' == entryBase;
    // Paths are compared as bytes: cleaned as bytes too.
    Mirror mirror(entryBase, withTrailingSlash(cleanPath(QDir(targetDir).absolutePath().toUtf8())),
                  entryPathsClean, context);
    const QByteArray sourcePath = entryBase.left(entryBase.size() - 1);
    SourceRoot root = context.sources.open(sourcePath);
    if (!root.untrusted.path.isEmpty()) {
        // What others can change is never walked: its links are withdrawn from the target side.
        context.report.untrusted(root.untrusted.path, root.untrusted.reason);
        const QByteArray linkRoot = mirror.linkPath.left(mirror.linkBase - 1);
        context.withdrawals.push_back(
            {linkRoot.isEmpty() ? QByteArray("/") : linkRoot, sourcePath});
        return;
    }
    if (!root.fd.valid())
        return;
    if (context.targets.overlapsATarget(root.realPath, mirror.targets.root())) {
        // The source may be a link, but not into a target directory or above one: it would
        // mirror the links already made there, one level deeper on every run.
        context.report.sourceRefused(sourcePath, root.realPath);
        return;
    }
    // Where the walk really is, for the ways that links in it take.
    mirror.realBase = withTrailingSlash(root.realPath);
    TreeMirroring(mirror).walk(std::move(root.fd));
}
