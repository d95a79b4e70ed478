// What an application leaves when it goes: the directories made for its links, and its dead
// links where the sweep does not reach or did not finish; and what a run killed before a reboot
// left under a staging name, whose note went with /run.
//
// dpkg removes a package's directories once they are empty; links made for an application should
// leave nothing behind either. Only directories the program marked when it made them are removed,
// a target directory and those it made on the way to one included, so one that a package or an
// administrator made stays even when empty, and rmdir can never take anything inside. The walk
// lists each directory once, post order, on the names and types that getdents gives: the mark is
// read only from a directory found empty, a link only where the sweep list leaves a part of a
// target out. The trade-off is a walk of every target tree on every run, since the sweep (an
// outside find) does not tell what it deleted.

#include "upkeep/own_remains.h"

#include "system/directories.h"
#include "system/link_swap.h"
#include "system/log_category.h"
#include "system/ownership.h"
#include "system/place_look.h"
#include "system/printable_path.h"
#include "system/removable_directories.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{

/// The withdrawals whose links lie below one directory: a link there goes when what it leads to
/// lies below one of `sources`, whatever its depth.
struct WithdrawnDir {
    QByteArray linkDir;
    QHash<QByteArray, LinkRemoved> sources; // clean, "" for "/", so that source + "/x" is too
};

/// One directory of the walk, as the clearing sees it.
struct Level {
    QByteArray path;
    int remaining = 0;  // entries that are still there after what this run removes
    bool swept = false; // the sweep keeps it clean of dangling links
    QList<const WithdrawnDir *> withdrawals = {}; // those at or above it: its links are read
};

class RemainsWalk
{
public:
    RemainsWalk(const QList<QByteArray> &sweptDirs, const std::vector<Withdrawal> &withdrawals,
                RemovableDirectories &removable, PlaceEffects &effects, RunReport &report)
        : m_sweptDirs(sweptDirs), m_removable(removable), m_effects(effects), m_report(report)
    {
        for (const Withdrawal &withdrawal : withdrawals) {
            WithdrawnDir &dir = m_withdrawals[withdrawal.linkDir];
            dir.linkDir = withdrawal.linkDir;
            const QByteArray source = cleanPath(withdrawal.sourceDir);
            dir.sources.insert(source == "/" ? QByteArray() : source, withdrawal.because);
        }
    }

    /// Clears below the target directory `root`; once it is empty, removes it too, and then each
    /// directory above it that this leaves empty, as long as the one rule lets each go.
    void walkTarget(const QByteArray &root)
    {
        // The target directory itself may be a link, as the mirroring follows it; nothing below.
        const UniqueFd fd(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid() && walk(fd.get(), root, root.size()) == 0)
            removeWithEmptyHolders(root);
    }

    /// Clears the directory at `place` and, once empty, removes it; true when it is gone.
    bool clearDirectory(const LinkPlace &place)
    {
        // Only one of this program's is walked at all: a package's directory stays as it is.
        const UniqueFd fd = m_effects.openSubdirectory(place.dirFd, place.name, place.path);
        if (!fd.valid() || !m_removable.mayGo(place.dirFd, fd.get(), place.path) ||
            walk(fd.get(), place.path, place.rootLength) > 0)
            return false;
        return removeEmpty(place.dirFd, place.path);
    }

private:
    /// Walks below the open directory `fd` at `path`, beneath a fixed directory `rootLength` long;
    /// what remains in it.
    int walk(int fd, const QByteArray &path, PathIndex rootLength)
    {
        m_rootLength = rootLength;
        m_stack.clear();
        m_stack.push_back(openLevel(path, nullptr));
        m_base = withTrailingSlash(path);
        TreeWalk walk = TreeWalk::entries(fd, path, m_effects);
        for (TreeStep step; (step = walk.next()) != TreeStep::End;) {
            const TreeEntry entry = walk.entry();
            switch (step) {
            case TreeStep::File: {
                Level &level = m_stack.back();
                if (!goes(level, entry))
                    ++level.remaining;
                break;
            }
            case TreeStep::Directory:
                ++m_stack.back().remaining; // until it is removed
                m_stack.push_back(openLevel(m_base + entry.relativePath, &m_stack.back()));
                break;
            case TreeStep::NotEntered:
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

    /// The absolute path of the entry, in the one buffer every entry's path is built in.
    const QByteArray &pathOf(const TreeEntry &entry)
    {
        m_path.truncate(0);
        m_path.append(m_base).append(entry.relativePath);
        return m_path;
    }

    /// The state of the directory at `path`, below `holder` when there is one.
    Level openLevel(const QByteArray &path, const Level *holder) const
    {
        Level level{path, 0, (holder && holder->swept) || isSwept(path), {}};
        if (holder)
            level.withdrawals = holder->withdrawals;
        if (const auto here = m_withdrawals.constFind(path); here != m_withdrawals.constEnd())
            level.withdrawals.append(&*here);
        return level;
    }

    /// True when the entry goes: what a killed run left under a staging name, a withdrawn link,
    /// or a dead link of this program's where the sweep does not reach.
    bool goes(const Level &level, const TreeEntry &entry)
    {
        if (isStagingName(entry.name)) {
            pathOf(entry);
            return settleStagingLeftover(entry.dirFd, entry.name);
        }
        // Most entries are live links where the sweep reaches: no path is built for them.
        if (!entry.isLink || (level.withdrawals.isEmpty() && level.swept))
            return false;
        pathOf(entry);
        return removeLinkThatGoes(level, entry.dirFd, entry.name);
    }

    bool isSwept(const QByteArray &path) const
    {
        return std::any_of(m_sweptDirs.begin(), m_sweptDirs.end(),
                           [&](const QByteArray &dir) { return liesBelow(path, dir); });
    }

    /// Why the link at `path`, leading to `leadsTo` (clean), is withdrawn, if it is: one lookup
    /// per directory of `leadsTo` and per directory that withdrawals name on the way.
    static const LinkRemoved *withdrawnFor(const Level &level, const QByteArray &leadsTo)
    {
        for (const WithdrawnDir *dir : level.withdrawals)
            for (PathIndex slash = leadsTo.indexOf('/'); slash >= 0;
                 slash = leadsTo.indexOf('/', slash + 1)) {
                const auto source =
                    dir->sources.constFind(QByteArray::fromRawData(leadsTo.constData(), slash));
                if (source != dir->sources.constEnd())
                    return &*source;
            }
        return nullptr;
    }

    /// Removes the link `name` in the directory of `level` if it goes: it leads below a withdrawn
    /// source; or, where the sweep does not reach, it is this program's and leads nowhere. One look
    /// decides both.
    bool removeLinkThatGoes(const Level &level, int dirFd, const char *name)
    {
        const QByteArray &path = m_path;
        const LinkPlace place{dirFd, name, path, m_rootLength};
        const PlaceLook look = m_effects.look(place);
        if (look.kind != PlaceKind::Link)
            return false;
        const LinkRemoved *because =
            level.withdrawals.isEmpty() ? nullptr
                                        : withdrawnFor(level, linkTargetPath(look.content, path));
        const bool withdrawn = because != nullptr;
        const bool deadAndOwn = !withdrawn && !level.swept &&
                                leadsIntoApplications(look.content, path) &&
                                m_effects.dangling(place);
        if (!withdrawn && !deadAndOwn)
            return false;
        // Removed only if it is still the link judged (and, when dead, still leads nowhere).
        const Removal removal = m_effects.removeLink(place, [&](int fd, const char *again) {
            const PlaceLook now = lookAtLinkPlace(fd, again);
            return now.kind == PlaceKind::Link && now.content == look.content &&
                   (withdrawn || isDanglingLink(fd, again));
        });
        m_report.linkRemoval(because ? *because : LinkRemoved::Dangling, path, removal);
        return removal.gone();
    }

    /// Removes what a killed run left under the staging name `name` if it is a link of this
    /// program's: the note that names its place did not survive (a reboot emptied /run). Without
    /// the place it cannot be put back, so anything else stays, and is told.
    bool settleStagingLeftover(int dirFd, const char *name)
    {
        const QByteArray &path = m_path;
        const LinkPlace place{dirFd, name, path, m_rootLength};
        const PlaceLook look = m_effects.look(place);
        if (!isOwnLink(look, path, look.kind == PlaceKind::Link && m_effects.dangling(place))) {
            m_report.leftoverKept(path);
            return false;
        }
        // Asked again of what is moved aside, as every staging name is settled.
        const Removal removal = m_effects.removeLink(place, ownLinkRule(path));
        if (removal.gone())
            m_report.leftoverCleared(path);
        else if (removal.end == RemovalEnd::NotOurs) // it changed meanwhile
            m_report.leftoverKept(path);
        else if (removal.end != RemovalEnd::NothingThere)
            m_report.leftoverNotCleared(path, removal.error);
        return removal.gone();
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

    /// Removes the empty directory `fd` at `path`, held by `holderFd`, when it is this program's
    /// and the one rule lets it go; true when it is gone.
    bool removeIfItMayGo(int holderFd, int fd, const QByteArray &path)
    {
        // What would keep rmdir from it, or claims it since, stays, in both kinds of run.
        return m_removable.mayGo(holderFd, fd, path) && removeEmpty(holderFd, path);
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

    const QList<QByteArray> &m_sweptDirs;
    QHash<QByteArray, WithdrawnDir> m_withdrawals; // by the directory of their links
    RemovableDirectories &m_removable;
    PlaceEffects &m_effects;
    RunReport &m_report;
    PathIndex m_rootLength = 0;
    QByteArray m_base;          // the walked directory's path, with its "/"
    QByteArray m_path;          // the entry being looked at, built by pathOf
    std::vector<Level> m_stack; // the directories from the walked one down to the current one
};

} // namespace

void clearOwnRemains(const QList<QByteArray> &targetDirs, const QList<QByteArray> &sweptDirs,
                     const std::vector<Withdrawal> &withdrawals, RemovableDirectories &removable,
                     PlaceEffects &effects, RunReport &report)
{
    RemainsWalk walk(sweptDirs, withdrawals, removable, effects, report);
    // A target that is a link to another one is walked once.
    QSet<QByteArray> walked;
    for (const QByteArray &dir : targetDirs) {
        const QByteArray real = realPathOr(dir);
        if (!walked.contains(real)) {
            walked.insert(real);
            walk.walkTarget(dir);
        }
    }
}

bool clearOwnDirectoryAt(const LinkPlace &place, RemovableDirectories &removable,
                         PlaceEffects &effects, RunReport &report)
{
    // Dead links go here whether or not the sweep reaches: it left them, or did not finish.
    static const QList<QByteArray> kNoneSwept;
    RemainsWalk walk(kNoneSwept, {}, removable, effects, report);
    return walk.clearDirectory(place);
}
