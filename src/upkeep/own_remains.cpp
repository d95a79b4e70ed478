// What the program's links are after a run: exactly its plan. Every target tree is walked once,
// post order, on the names and types that getdents gives; a link the plan holds is passed by a
// hash lookup, and only one it does not hold is read, judged by the ownership rule and, if it is
// the program's own, removed with the reason the plan gives. Directories the program marked when
// it made them go once empty (a target directory and those made on the way to one included), so
// that links made for an application leave nothing behind, as dpkg removes a package's empty
// directories; one that a package or an administrator made stays even when empty, and rmdir can
// never take anything inside. And what a run killed before a reboot left under a staging name,
// whose note went with /run, is settled. The trade-off is a walk of every target tree on every
// run, a hash per link in it.

#include "upkeep/own_remains.h"

#include "system/directories.h"
#include "system/directory_mark.h"
#include "system/layout.h"
#include "system/link_swap.h"
#include "system/ownership.h"
#include "system/place_look.h"
#include "system/removable_directories.h"
#include "system/tree_walk.h"
#include "system/trust.h"
#include "system/unique_fd.h"

#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace
{

/// One directory of the walk, as the clearing sees it.
struct Level {
    QByteArray path;
    int remaining = 0; // entries that are still there after what this run removes
};

class RemainsWalk
{
public:
    /// A clearing by `plan`; with none, only the program's dead links go (a directory cleared in
    /// the midst of the exposure, whose plan is not complete yet).
    RemainsWalk(const RunPlan *plan, RemovableDirectories &removable, PlaceEffects &effects,
                RunReport &report)
        : m_plan(plan), m_removable(removable), m_effects(effects), m_report(report)
    {
    }

    /// Clears below the target directory `root`; once it is empty, removes it too, and then each
    /// directory above it that this leaves empty, as long as the one rule lets each go; where it
    /// is not there, those above it that are empty go by the same rule. `aliases` are other target
    /// directories that lead to the same one, under whose names the plan may hold its links.
    void walkTarget(const QByteArray &root, const QList<QByteArray> &aliases)
    {
        m_aliases = aliases;
        // The target directory itself may be a link, as the mirroring follows it; nothing below.
        // One that leads into the applications root is an application's, never the system's.
        if (liesBelow(realPathOr(root), kApplicationsRoot))
            return;
        const UniqueFd fd(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid() && errno == ENOENT) {
            removeEmptyHoldersOfMissing(root);
            return;
        }
        m_rootFd = fd.get();
        const bool empty = fd.valid() && walk(fd.get(), root, root.size()) == 0;
        m_rootFd = -1;
        if (empty)
            removeWithEmptyHolders(root);
    }

    /// Clears the directory at `place`, which the link to `entry` (clean) is to take, and, once
    /// empty, removes it; true when it is gone.
    bool clearDirectory(const LinkPlace &place, const QByteArray &entry)
    {
        m_takesThePlace = entry;
        // Only one of this program's is walked at all: a package's directory stays as it is.
        const UniqueFd fd = m_effects.openSubdirectory(place.dirFd, place.name, place.path);
        if (!fd.valid() || !m_removable.mayGo(place.dirFd, fd.get(), place.path) ||
            walk(fd.get(), place.path, place.rootLength) > 0)
            return false;
        return removeEmpty(place.dirFd, place.path);
    }

    /// Clears the directory at `place` by the plan, or with `judging` only says whether that
    /// would leave nothing in it; then removes it, or says whether it would go. True when it is,
    /// or would be, gone.
    bool clearForAlias(const LinkPlace &place, bool judging)
    {
        m_judging = judging;
        const UniqueFd fd = m_effects.openSubdirectory(place.dirFd, place.name, place.path);
        if (!fd.valid() || !m_removable.mayGo(place.dirFd, fd.get(), place.path) ||
            walk(fd.get(), place.path, place.rootLength) > 0)
            return false;
        return judging || removeEmpty(place.dirFd, place.path);
    }

private:
    /// Walks below the open directory `fd` at `path`, beneath a fixed directory `rootLength` long;
    /// what remains in it.
    int walk(int fd, const QByteArray &path, PathIndex rootLength)
    {
        m_rootLength = rootLength;
        m_stack.clear();
        m_stack.push_back({path});
        m_base = withTrailingSlash(path);
        struct stat top {
        };
        m_device = ::fstat(fd, &top) == 0 ? top.st_dev : 0;
        TreeWalk walk = TreeWalk::entries(fd, path, m_effects);
        for (TreeStep step; (step = walk.next()) != TreeStep::End;) {
            const TreeEntry entry = walk.entry();
            switch (step) {
            case TreeStep::File: {
                Level &level = m_stack.back();
                if (!goes(entry))
                    ++level.remaining;
                break;
            }
            case TreeStep::Directory:
                ++m_stack.back().remaining;    // until it is removed
                if (isMountPoint(walk.fd())) { // mounted there: not the system's trees
                    walk.skip();
                    break;
                }
                m_stack.push_back({m_base + entry.relativePath});
                break;
            case TreeStep::NotEntered:
            case TreeStep::ListingFailed: // what it holds beyond its listing stays with it
                ++m_stack.back().remaining;
                break;
            case TreeStep::Left: {
                const Level done = std::move(m_stack.back());
                m_stack.pop_back();
                if (done.remaining == 0 && removeIfItMayGo(entry.dirFd, walk.fd(), done.path))
                    --m_stack.back().remaining;
                break;
            }
            default: // every other entry is a File in this walk
                break;
            }
        }
        return m_stack.back().remaining;
    }

    /// True when the open directory `fd` is a mount below the walk's top; a directory the run
    /// has yet to make (a preview's, no descriptor) is not.
    bool isMountPoint(int fd) const { return fd >= 0 && isAnotherMount(fd, m_device); }

    /// The absolute path of the entry, in the one buffer every entry's path is built in.
    const QByteArray &pathOf(const TreeEntry &entry)
    {
        m_path.truncate(0);
        m_path.append(m_base).append(entry.relativePath);
        return m_path;
    }

    /// True when the entry goes: what a killed run left under a staging name, or a link of the
    /// program's own that the plan does not hold (with no plan: one that leads nowhere).
    bool goes(const TreeEntry &entry)
    {
        if (isStagingName(entry.name)) {
            pathOf(entry);
            return !m_judging && settleStagingLeftover(entry.dirFd, entry.name);
        }
        if (!entry.isLink)
            return false;
        // Most links are the plan's: a hash of the path, no call.
        pathOf(entry);
        if (m_plan && (m_plan->holds(m_path) || heldUnderAnAlias()))
            return false;
        return removeLinkThatGoes(entry.dirFd, entry.name);
    }

    /// True when the plan holds m_path under the name of another target that leads here.
    bool heldUnderAnAlias() const
    {
        if (m_aliases.isEmpty())
            return false;
        const QByteArray below = m_path.mid(m_rootLength);
        for (const QByteArray &alias : m_aliases)
            if (m_plan->holds(alias + below))
                return true;
        return false;
    }

    /// Removes the link `name`, at m_path, if it is the program's own and goes: one look decides.
    bool removeLinkThatGoes(int dirFd, const char *name)
    {
        const QByteArray &path = m_path;
        const LinkPlace place{dirFd, name, path, m_rootLength};
        const PlaceLook look = m_effects.look(place);
        if (look.kind != PlaceKind::Link)
            return false;
        const QByteArray leadsTo = linkTargetPath(look.content, path);
        // Everybody else's links cost this look, and a relative one (a package theme's alias, say)
        // the mark's too.
        if (!liesBelow(leadsTo, kApplicationsRoot))
            return removeAliasThatGoes(place, look.content);
        const LinkOwner owner = ownerOfLink(look.content, path, m_effects.marked(place), false,
                                            OwnershipAt::Elsewhere, m_removable.packages());
        if (owner == LinkOwner::Other)
            return false;
        LinkRemoved because = LinkRemoved::Dangling;
        if (!m_plan) {
            if (owner != LinkOwner::Program)
                return false;
            // A live one goes only where the link to the entry will show the same.
            if (!m_effects.dangling(place)) {
                if (m_takesThePlace.isEmpty() || !liesBelow(leadsTo, m_takesThePlace))
                    return false;
                because = LinkRemoved::NoLongerAFile;
            }
        } else if (owner == LinkOwner::Package) {
            if (m_judging || packagesLinkStays(leadsTo)) // told when it is cleared, if ever
                return false;
            because = LinkRemoved::Untrusted;
        } else if (m_plan->keeps(leadsTo)) {
            // No verdict on what it leads to this run, but the way there is judged all the same.
            if (isTrustedWay(leadsTo))
                return false;
            because = LinkRemoved::Untrusted;
        } else {
            because = m_plan->whyItGoes(path, leadsTo);
        }
        if (m_judging)
            return true;
        // Removed only if it is still the link judged.
        const Removal removal = m_effects.removeLink(
            place, stillTheLinkJudged(look.content, because == LinkRemoved::Dangling));
        m_report.linkRemoval(because, path, removal);
        return removal.gone();
    }

    /// Removes the link at `place`, holding `content` that leads within the system's trees, if it
    /// is a directory alias the program placed (it carries the mark) and goes: one no application
    /// placed this run, unless a fault may have kept its application from it. In a directory that
    /// a link takes over (no plan), each goes with the directory.
    bool removeAliasThatGoes(const LinkPlace &place, const QByteArray &content)
    {
        // The program places no other link outside the applications root than an alias, whose
        // content is relative: a package's absolute links cost no look at the mark.
        if (content.startsWith('/') || !m_effects.marked(place) ||
            (m_plan && m_plan->keepsAliases()))
            return false;
        // dpkg lists the directories of a package's paths: one unpacked through the alias
        // names its place, and would lose its files with it. Through an alias further on its
        // way, the files lie in a directory the program made.
        PackagedPaths &packages = m_removable.packages();
        if (packages.contains(m_path) || leadsToFilesOfOthers(content)) {
            if (!m_judging && packages.unknownWhy().isEmpty())
                m_report.aliasKeptForPackage(m_path);
            return false;
        }
        if (m_judging)
            return true;
        const LinkRemoved because =
            m_plan ? m_plan->whyAnAliasGoes() : LinkRemoved::AliasNoLongerPlaced;
        const Removal removal = m_effects.removeLink(place, stillTheLinkJudged(content, false));
        m_report.linkRemoval(because, m_path, removal);
        return removal.gone();
    }

    /// True when the alias at m_path, holding `content`, leads (by name from the target
    /// directory, following no link) to a directory the program made that holds a regular file,
    /// which the program never puts there: one written through an alias.
    bool leadsToFilesOfOthers(const QByteArray &content) const
    {
        const QByteArray leadsTo = linkTargetPath(content, m_path);
        const QByteArray root = m_path.left(m_rootLength);
        if (m_rootFd < 0 || !liesBelow(leadsTo, root) || leadsTo == root)
            return false;
        UniqueFd dir;
        for (const QByteArray &name : leadsTo.mid(root.size() + 1).split('/')) {
            dir = openSubdirectoryAt(dir.valid() ? dir.get() : m_rootFd, name.constData());
            if (!dir.valid())
                return false;
        }
        if (!isOwnDirectory(dir.get()))
            return false;
        bool holdsAFile = false;
        const int fd = dir.get();
        listEntries(fd, [fd, &holdsAFile](const char *name, unsigned char type) {
            holdsAFile = entryType(fd, name, type) == DT_REG;
            return !holdsAFile;
        });
        return holdsAFile;
    }

    /// True when the link a package ships at m_path, leading to `leadsTo`, stays, by the one
    /// rule; told either way.
    bool packagesLinkStays(const QByteArray &leadsTo)
    {
        if (packagedLinkStays(leadsTo)) {
            m_report.packagedLinkKept(m_path);
            return true;
        }
        m_report.packagedLinkUntrusted(m_path, PackagedPaths::packageOf(m_path));
        return false;
    }

    /// Removes what a killed run left under the staging name `name` if it is a link of this
    /// program's: the note that names its place did not survive (a reboot emptied /run). Without
    /// the place it cannot be put back, so anything else stays, and is told; a link a package
    /// ships under such a name is the package's.
    bool settleStagingLeftover(int dirFd, const char *name)
    {
        const QByteArray &path = m_path;
        const LinkPlace place{dirFd, name, path, m_rootLength};
        const PlaceLook look = m_effects.look(place);
        const LinkOwner owner = stagingOwnerOf(place, look);
        if (owner == LinkOwner::Package) {
            if (packagesLinkStays(linkTargetPath(look.content, path)))
                return false;
            const Removal removal =
                m_effects.removeLink(place, stillTheLinkJudged(look.content, false));
            m_report.linkRemoval(LinkRemoved::Untrusted, path, removal);
            return removal.gone();
        }
        if (owner != LinkOwner::Program) {
            m_report.leftoverKept(path);
            return false;
        }
        // Asked again of what is moved aside, as every staging name is settled.
        const Removal removal =
            m_effects.removeLink(place, stillTheLinkJudged(look.content, false));
        if (removal.gone())
            m_report.leftoverCleared(path);
        else if (removal.end == RemovalEnd::NotOurs) // it changed meanwhile
            m_report.leftoverKept(path);
        else if (removal.end != RemovalEnd::NothingThere)
            m_report.leftoverNotCleared(path, removal.error);
        return removal.gone();
    }

    /// Whose `look`, under a staging name at `place`, is, by the ownership rule.
    LinkOwner stagingOwnerOf(const LinkPlace &place, const PlaceLook &look)
    {
        if (look.kind != PlaceKind::Link)
            return LinkOwner::Other;
        const bool marked = m_effects.marked(place);
        return ownerOfLink(look.content, place.path, marked, !marked && m_effects.dangling(place),
                           OwnershipAt::StagingName, m_removable.packages());
    }

    /// Removes the empty directory at `path`, then its holder once that is empty, and so on up,
    /// while each is this program's and the one rule lets it go. A link on the way is not gone
    /// through: only a directory made where none was can be one of this program's.
    void removeWithEmptyHolders(QByteArray path)
    {
        for (bool empty = true; empty && path.size() > 1;) {
            const QByteArray holderPath = directoryOf(path);
            const UniqueFd holder(
                ::open(holderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const char *name = path.constData() + path.lastIndexOf('/') + 1;
            const UniqueFd fd =
                holder.valid() ? m_effects.openSubdirectory(holder.get(), name, path) : UniqueFd();
            m_rootLength = holderPath.size();
            if (!fd.valid() || !removeIfItMayGo(holder.get(), fd.get(), path))
                return;
            // Listed as the effects show it: without what this run has just removed from it.
            empty = TreeWalk::entries(holder.get(), holderPath, m_effects).next() == TreeStep::End;
            path = holderPath;
        }
    }

    /// Removes the directories above the target directory `root`, which is not there, that are
    /// empty, from the nearest one there up, as its own removal would have: one that a run took
    /// away without its holder (a mount point where the service runs, or a run killed in between)
    /// would otherwise leave those for good, --unlink-all included.
    void removeEmptyHoldersOfMissing(const QByteArray &root)
    {
        QByteArray path = directoryOf(root);
        UniqueFd fd;
        for (; path.size() > 1; path = directoryOf(path)) {
            fd.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd.valid() || errno != ENOENT)
                break;
        }
        // Listed as the effects show it, so that the dry run finds it empty when the run does.
        if (fd.valid() && TreeWalk::entries(fd.get(), path, m_effects).next() == TreeStep::End)
            removeWithEmptyHolders(path);
    }

    /// Removes the empty directory `fd` at `path`, held by `holderFd`, when it is this program's
    /// and the one rule lets it go; true when it is gone.
    bool removeIfItMayGo(int holderFd, int fd, const QByteArray &path)
    {
        // What would keep rmdir from it, or claims it since, stays, in both kinds of run.
        return m_removable.mayGo(holderFd, fd, path) && (m_judging || removeEmpty(holderFd, path));
    }

    /// Removes the empty directory at `path`, held by `holderFd`; true when it is gone.
    bool removeEmpty(int holderFd, const QByteArray &path)
    {
        const char *name = path.constData() + path.lastIndexOf('/') + 1;
        const int error = m_effects.removeEmptyDirectory({holderFd, name, path, m_rootLength});
        if (error == 0)
            m_report.emptyDirectoryRemoved(path);
        else if (error != ENOTEMPTY && error != EEXIST && error != ENOENT && error != EBUSY &&
                 error != EROFS)
            m_report.emptyDirectoryNotRemoved(path, error);
        return error == 0;
    }

    const RunPlan *m_plan;
    QByteArray m_takesThePlace;  // with no plan: the entry whose link takes the directory's place
    QList<QByteArray> m_aliases; // of the target being walked
    RemovableDirectories &m_removable;
    PlaceEffects &m_effects;
    RunReport &m_report;
    int m_rootFd = -1;      // the target directory walked, open; -1 below a place taken over
    bool m_judging = false; // nothing removed, nothing told: only what would remain is counted
    PathIndex m_rootLength = 0;
    QByteArray m_base;          // the walked directory's path, with its "/"
    QByteArray m_path;          // the entry being looked at, built by pathOf
    std::vector<Level> m_stack; // the directories from the walked one down to the current one
    dev_t m_device = 0;         // the file system of the walk's top
};

} // namespace

void clearOwnRemains(const QList<QByteArray> &targetDirs, const RunPlan &plan,
                     RemovableDirectories &removable, PlaceEffects &effects, RunReport &report)
{
    RemainsWalk walk(&plan, removable, effects, report);
    // A target that is a link to another one is walked once, the plan asked under both names.
    QList<QByteArray> reals;
    for (const QByteArray &dir : targetDirs)
        reals.append(realPathOr(dir));
    QSet<QByteArray> walked;
    for (int i = 0; i < targetDirs.size(); ++i) {
        if (walked.contains(reals.at(i)))
            continue;
        walked.insert(reals.at(i));
        QList<QByteArray> aliases;
        for (int j = i + 1; j < targetDirs.size(); ++j)
            if (reals.at(j) == reals.at(i))
                aliases.append(targetDirs.at(j));
        walk.walkTarget(targetDirs.at(i), aliases);
    }
}

bool clearOwnDirectoryAt(const LinkPlace &place, const QByteArray &entry,
                         RemovableDirectories &removable, PlaceEffects &effects, RunReport &report)
{
    RemainsWalk walk(nullptr, removable, effects, report);
    return walk.clearDirectory(place, cleanPath(entry));
}

bool clearDirectoryForAlias(const LinkPlace &place, const RunPlan &plan, DirectoryForAlias what,
                            RemovableDirectories &removable, PlaceEffects &effects,
                            RunReport &report)
{
    RemainsWalk walk(&plan, removable, effects, report);
    return walk.clearForAlias(place, what == DirectoryForAlias::Judge);
}
