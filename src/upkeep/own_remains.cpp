// What an application leaves when it goes: the directories made for its links, and its dead
// links where the sweep does not reach or did not finish; and what a run killed before a reboot
// left under a staging name, whose note went with /run.
//
// dpkg removes a package's directories once they are empty; links made for an application should
// leave nothing behind either. Only directories the program marked when it made them are removed,
// so one that a package or an administrator made stays even when empty, and rmdir can never take
// anything inside. The walk lists each directory once, post order, on the names and types that
// getdents gives: the mark is read only from a directory found empty, a link only where the sweep
// list leaves a part of a target out. The trade-off is a walk of every target tree on every run,
// since the sweep (an outside find) does not tell what it deleted.

#include "upkeep/own_remains.h"

#include "exposure/link_swap.h"
#include "exposure/ownership.h"
#include "system/directories.h"
#include "system/log_category.h"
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
/// is one of `sources` followed by the link's own path below `linkDir`.
struct WithdrawnDir {
    QByteArray linkDir;
    QSet<QByteArray> sources; // clean, "" for "/", so that source + "/x" is clean too
};

/// One directory of the walk.
struct Level {
    UniqueFd fd;
    QByteArray path;
    QByteArray entries; // type, name, NUL, for each entry
    PathIndex next = 0; // where the next entry starts in `entries`
    int remaining = 0;  // entries that are still there after what this run removes
    bool swept = false; // the sweep keeps it clean of dangling links
    QList<const WithdrawnDir *> withdrawals = {}; // those at or above it: its links are read
};

void list(Level &level)
{
    listEntries(level.fd.get(), [&level](const char *name, unsigned char type) {
        level.entries.append(char(entryType(level.fd.get(), name, type)));
        level.entries.append(name, PathIndex(std::strlen(name)) + 1);
        ++level.remaining;
        return true;
    });
}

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
            dir.sources.insert(source == "/" ? QByteArray() : source);
        }
    }

    void walk(const QByteArray &root)
    {
        // The target directory itself may be a link, as the mirroring follows it; nothing below.
        UniqueFd fd(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            return;
        std::vector<Level> stack;
        stack.push_back(Level{std::move(fd), root, {}, 0, 0, isSwept(root), {}});
        if (const auto here = m_withdrawals.constFind(root); here != m_withdrawals.constEnd())
            stack.back().withdrawals.append(&*here);
        m_path = root;
        list(stack.back());
        m_rootLength = root.size();
        while (!stack.empty()) {
            Level &level = stack.back();
            if (level.next >= level.entries.size()) {
                finish(stack);
                continue;
            }
            const auto type = static_cast<unsigned char>(level.entries.at(level.next));
            const char *name = level.entries.constData() + level.next + 1;
            level.next += 1 + PathIndex(std::strlen(name)) + 1;
            // One buffer for every entry's path: most entries need nothing else.
            m_path.truncate(level.path.size());
            if (!m_path.endsWith('/'))
                m_path += '/';
            m_path += name;
            if (m_effects.removedByNow(m_path)) {
                --level.remaining;
                continue;
            }
            if (isStagingName(name)) {
                if (settleStagingLeftover(level, name))
                    --level.remaining;
                continue;
            }
            if (type == DT_LNK && (!level.withdrawals.isEmpty() || !level.swept) &&
                removeLinkThatGoes(level, name)) {
                --level.remaining;
                continue;
            }
            if (type != DT_DIR)
                continue;
            UniqueFd sub(
                ::openat(level.fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid())
                continue;
            QByteArray path(m_path.constData(), m_path.size());
            const bool swept = level.swept || isSwept(path);
            QList<const WithdrawnDir *> withdrawals = level.withdrawals;
            if (const auto here = m_withdrawals.constFind(path); here != m_withdrawals.constEnd())
                withdrawals.append(&*here);
            // `level` is not used past this point: the push may move it.
            stack.push_back(
                Level{std::move(sub), std::move(path), {}, 0, 0, swept, std::move(withdrawals)});
            list(stack.back());
        }
    }

private:
    bool isSwept(const QByteArray &path) const
    {
        return std::any_of(m_sweptDirs.begin(), m_sweptDirs.end(),
                           [&](const QByteArray &dir) { return liesBelow(path, dir); });
    }

    /// Removes the link `name` in the directory of `level` if it goes: it holds exactly the path,
    /// below a withdrawn source, that belongs at its place; or, where the sweep does not reach, it
    /// is this program's and leads nowhere. One look decides both.
    bool removeLinkThatGoes(const Level &level, const char *name)
    {
        const QByteArray &path = m_path;
        const LinkPlace place{level.fd.get(), name, path, m_rootLength};
        const PlaceLook look = m_effects.look(place);
        if (look.kind != PlaceKind::Link)
            return false;
        const QByteArray leadsTo =
            level.withdrawals.isEmpty() ? QByteArray() : linkTargetPath(look.content, path);
        // One lookup per directory that withdrawals name on the way, not one per withdrawal: the
        // source a link would belong to is what it leads to less its own path below there.
        const bool withdrawn = std::any_of(
            level.withdrawals.begin(), level.withdrawals.end(), [&](const WithdrawnDir *dir) {
                const PathIndex below = path.size() - dir->linkDir.size();
                return leadsTo.size() >= below &&
                       std::memcmp(leadsTo.constData() + leadsTo.size() - below,
                                   path.constData() + dir->linkDir.size(), size_t(below)) == 0 &&
                       dir->sources.contains(
                           QByteArray::fromRawData(leadsTo.constData(), leadsTo.size() - below));
            });
        const bool deadAndOwn = !withdrawn && !level.swept &&
                                leadsIntoApplications(look.content, path) &&
                                m_effects.dangling(place);
        if (!withdrawn && !deadAndOwn)
            return false;
        // Removed only if it is still the link judged (and, when dead, still leads nowhere).
        const int error = m_effects.removeLink(place, [&](int fd, const char *again) {
            const PlaceLook now = lookAtLinkPlace(fd, again);
            return now.kind == PlaceKind::Link && now.content == look.content &&
                   (withdrawn || isDanglingLink(fd, again));
        });
        if (withdrawn && error == 0)
            m_report.staleLinkRemoved(path, true);
        else if (withdrawn)
            m_report.staleLinkNotRemoved(path, error);
        else if (error == 0)
            m_report.ownDanglingLinkRemoved(path);
        else if (error != ENOENT && error != EEXIST)
            qCWarning(lcEntrylinker).noquote()
                << "could not remove the dangling link" << printablePath(path) + QLatin1Char(':')
                << QString::fromLocal8Bit(std::strerror(error));
        return error == 0;
    }

    /// Removes what a killed run left under the staging name `name` if it is a link of this
    /// program's: the note that names its place did not survive (a reboot emptied /run). Without
    /// the place it cannot be put back, so anything else stays, and is told.
    bool settleStagingLeftover(const Level &level, const char *name)
    {
        const QByteArray &path = m_path;
        const LinkPlace place{level.fd.get(), name, path, m_rootLength};
        const PlaceLook look = m_effects.look(place);
        if (!isOwnLink(look, path, look.kind == PlaceKind::Link && m_effects.dangling(place))) {
            m_report.leftoverKept(path);
            return false;
        }
        // Asked again of what is moved aside, as every staging name is settled.
        const int error = m_effects.removeLink(place, ownLinkRule(path));
        if (error == 0)
            m_report.leftoverCleared(path);
        else if (error == EEXIST) // it changed meanwhile
            m_report.leftoverKept(path);
        else if (error != ENOENT)
            m_report.leftoverNotCleared(path, error);
        return error == 0;
    }

    /// Ends the directory on top of the stack: removed when it is this program's and empty now.
    void finish(std::vector<Level> &stack)
    {
        Level done = std::move(stack.back());
        stack.pop_back();
        if (stack.empty() || done.remaining > 0 || m_effects.gainsEntries(done.path))
            return;
        Level &holder = stack.back();
        // What would keep rmdir from it, or claims it since, stays, in both kinds of run.
        if (!m_removable.mayGo(holder.fd.get(), done.fd.get(), done.path))
            return;
        const char *name = done.path.constData() + done.path.lastIndexOf('/') + 1;
        const LinkPlace place{holder.fd.get(), name, done.path, m_rootLength};
        const int error = m_effects.removeEmptyDirectory(place);
        if (error == 0) {
            --holder.remaining;
            m_report.emptyDirectoryRemoved(done.path);
        } else if (error != ENOTEMPTY && error != EEXIST && error != ENOENT && error != EBUSY &&
                   error != EROFS) {
            qCWarning(lcEntrylinker).noquote() << "could not remove the empty directory"
                                               << printablePath(done.path) + QLatin1Char(':')
                                               << QString::fromLocal8Bit(std::strerror(error));
        }
    }

    const QList<QByteArray> &m_sweptDirs;
    QHash<QByteArray, WithdrawnDir> m_withdrawals; // by the directory of their links
    RemovableDirectories &m_removable;
    PlaceEffects &m_effects;
    RunReport &m_report;
    PathIndex m_rootLength = 0;
    QByteArray m_path; // the entry being looked at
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
            walk.walk(dir);
        }
    }
}
