// The sweep before the exposure: find names the dangling links of each swept tree whose content
// lies in the applications root, one record at a time, and the program removes each that is its
// own by the one ownership rule, so that a package's dangling link stays and a removal that fails
// is told and counted like any other. The preview lists with the same find and decides the same
// way over its record. find hands each link's content along, which the program judges by, so a
// removal costs the mark, a move aside, a second read and the unlink. The trade-off: four calls
// where find's -delete costs one, so that a link that took the place meanwhile is never lost.

#include "upkeep/dangling_sweep.h"

#include "system/directories.h"
#include "system/layout.h"
#include "system/ownership.h"
#include "system/sweep_command.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

/// The dangling links find lists below one swept directory, each weighed and removed in turn;
/// the directory of the last one stays open, as find lists a directory's links together.
class SweptLinks
{
public:
    SweptLinks(const QByteArray &root, PlaceEffects &effects, PackagedPaths &packages,
               RunReport &report)
        : m_root(root), m_effects(effects), m_packages(packages), m_report(report)
    {
    }

    /// Removes the link at `path` (clean, below the swept directory), which find read as
    /// `content` and found leading nowhere, if it is the program's own. What find told is not
    /// asked again: the removal reads the link once more when it has moved it aside, and takes it
    /// only if it still holds `content`. Should what it leads to arrive meanwhile, the exposure
    /// that follows places the same link again.
    void take(const QByteArray &path, const QByteArray &content)
    {
        const PathIndex slash = path.lastIndexOf('/');
        if (slash < m_root.size() || !liesBelow(path, m_root))
            return;
        const int dirFd = directory(path.left(slash));
        if (dirFd < 0)
            return;
        const LinkPlace place{dirFd, path.constData() + slash + 1, path, m_root.size()};
        const LinkOwner owner = ownerOfLink(content, path, m_effects.marked(place), true,
                                            OwnershipAt::Elsewhere, m_packages);
        if (owner == LinkOwner::Package)
            m_report.packagedLinkKept(path);
        if (owner != LinkOwner::Program)
            return;
        const Removal removal = m_effects.removeLink(place, stillTheLinkJudged(content, false));
        m_report.linkRemoval(LinkRemoved::Dangling, path, removal);
    }

private:
    /// The directory `dir` (at or below the swept one) opened one name at a time without
    /// following a link: find followed none either. -1 when it cannot be, or when it lies in
    /// something mounted below the swept directory, into which find goes but the sweep does not.
    int directory(const QByteArray &dir)
    {
        if (dir == m_openPath && m_open.valid())
            return m_open.get();
        m_open.reset(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_openPath = m_root;
        struct stat top {
        };
        if (m_open.valid() && ::fstat(m_open.get(), &top) != 0)
            m_open.reset();
        for (PathIndex from = m_root.size() + 1; m_open.valid() && from <= dir.size();) {
            PathIndex end = dir.indexOf('/', from);
            if (end < 0)
                end = dir.size();
            m_open = openSubdirectoryAt(m_open.get(), dir.mid(from, end - from).constData());
            if (m_open.valid() && isAnotherMount(m_open.get(), top.st_dev))
                m_open.reset();
            from = end + 1;
        }
        m_openPath = dir;
        return m_open.valid() ? m_open.get() : -1;
    }

    const QByteArray m_root;
    PlaceEffects &m_effects;
    PackagedPaths &m_packages;
    RunReport &m_report;
    UniqueFd m_open;
    QByteArray m_openPath;
};

} // namespace

void sweepAllDanglingLinks(const HostTriplet &triplet, const QStringList &plugins,
                           PlaceEffects &effects, PackagedPaths &packages, RunReport &report)
{
    for (const QString &directory : sweepDirectories(triplet, plugins)) {
        SweptLinks links(cleanPath(directory.toUtf8()), effects, packages, report);
        const CommandEnd end = listDanglingLinks(
            directory, [&links](const QByteArray &path, const QByteArray &content) {
                links.take(path, content);
            });
        // A big tree on a cold disk can outlast the limit; nothing would start another run.
        if (end != CommandEnd::Finished)
            report.sweepUnfinished(directory.toUtf8(), howItEnded(end));
    }
}
