// The dry run's effects: the real run's twin that changes nothing.
//
// Every decision is the real run's own code; only what it would change is recorded here, over
// the system as it stands, and every later read (a look, a listing, a link followed) sees the
// record first: a link the sweep would delete is gone for the mirroring that follows, a link an
// earlier application would make is there for a later one, a directory the run would make is
// there, holding what is recorded in it, and a link that leads through a removed one leads
// nowhere. The trade-off: a link is followed step by step, a lstat per component, once anything
// is recorded; only dry runs pay it. Errors are predicted from the nearest directory that exists
// (permission, a read-only file system); one the system would only show when writing (a full
// disk) shows only in the real run. The sweep lists with the same find in both, and decides over
// these effects.

#include "effects/preview_effects.h"

#include "system/cache_tools.h"
#include "system/directories.h"
#include "system/directory_mark.h"
#include "system/layout.h"
#include "system/place_look.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"

#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void PreviewEffects::record(const QByteArray &path, const Change &change)
{
    m_changes.insert(path, change);
    if (change.kind != Change::Removed)
        m_gained[directoryOf(path)].insert(path.mid(path.lastIndexOf('/') + 1));
}

int PreviewEffects::follow(const QByteArray &path, QByteArray &end) const
{
    // As the kernel resolves (path_resolution(7)): component by component, a link's content put
    // in its place, so that "." and ".." after a link apply to where it leads; absolute content
    // starts again at "/".
    constexpr int kMaxLinks = 40;
    QByteArray pending = path;
    QByteArray done; // resolved so far, without links; empty for "/"
    int links = 0;
    for (PathIndex at = 0;;) {
        while (at < pending.size() && pending.at(at) == '/')
            ++at;
        if (at >= pending.size())
            break;
        PathIndex stop = pending.indexOf('/', at);
        if (stop < 0)
            stop = pending.size();
        const QByteArray name = pending.mid(at, stop - at);
        at = stop;
        if (name == ".")
            continue;
        if (name == "..") {
            done.truncate(std::max<PathIndex>(0, done.lastIndexOf('/')));
            continue;
        }
        const QByteArray candidate = done + '/' + name;
        QByteArray content;
        const auto change = m_changes.constFind(candidate);
        if (change != m_changes.constEnd() && change->kind == Change::Removed)
            return ENOENT;
        if (change != m_changes.constEnd() && change->kind == Change::Directory) {
            done = candidate;
            continue;
        }
        if (change != m_changes.constEnd()) {
            content = change->content;
        } else {
            struct stat status {
            };
            if (::lstat(candidate.constData(), &status) != 0)
                return errno;
            if (!S_ISLNK(status.st_mode)) {
                // Whatever follows the name, if only a "/", needs a directory.
                if (at < pending.size() && !S_ISDIR(status.st_mode))
                    return ENOTDIR;
                done = candidate;
                continue;
            }
            char buffer[PATH_MAX];
            const ssize_t size = ::readlink(candidate.constData(), buffer, sizeof buffer);
            if (size < 0)
                return errno;
            content = QByteArray(buffer, PathIndex(size));
        }
        if (++links > kMaxLinks)
            return ELOOP;
        if (content.isEmpty())
            return ENOENT;
        pending = (content.startsWith('/') ? content : done + '/' + content) + pending.mid(at);
        done.clear();
        at = 0;
    }
    end = done.isEmpty() ? QByteArray("/") : done;
    return 0;
}

void PreviewEffects::end(RunReport &report, bool)
{
    // Named only, and before the total, which ends a preview.
    for (const char *commandLine : kCacheRefreshCommands)
        report.refreshCommand(QString::fromLatin1(commandLine));
    // The tools are not run, so what they said last time stands for what they would say.
    if (const int complaints = lastRefreshComplaints(kRefreshComplaintsPath))
        report.lastRefreshComplained(complaints);
    report.summarize();
    // Told on standard error once the last line is out: a full disk or a closed standard output
    // must not pass for a preview that found nothing.
    if (const int error = m_teller.flush())
        report.previewUnwritten(error);
}

bool PreviewEffects::list(int fd, const QByteArray &path, ListedEntries &entries)
{
    QByteArray child = withTrailingSlash(path);
    const PathIndex base = child.size();
    const auto typeOf = [](const Change &change) {
        return change.kind == Change::Link ? DT_LNK : DT_DIR;
    };
    if (fd >= 0 && !listEntries(fd, [&](const char *name, unsigned char type) {
            child.truncate(base);
            child.append(name);
            const auto change = m_changes.constFind(child);
            if (change == m_changes.constEnd())
                entries.add(name, type);
            else if (change->kind != Change::Removed)
                entries.add(name, typeOf(*change));
            return true;
        }))
        return false;
    // What is recorded there and not on the system yet.
    const auto gained = m_gained.constFind(path);
    if (gained == m_gained.constEnd())
        return true;
    for (const QByteArray &name : *gained) {
        struct stat status {
        };
        const Change &change = m_changes.value(child.left(base) + name);
        if (change.kind != Change::Removed &&
            (fd < 0 || ::fstatat(fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0))
            entries.add(name.constData(), typeOf(change));
    }
    return true;
}

UniqueFd PreviewEffects::openSubdirectory(int dirFd, const char *name, const QByteArray &path)
{
    const auto change = m_changes.constFind(path);
    if (dirFd < 0 || (change != m_changes.constEnd() && change->kind != Change::Directory)) {
        errno = ENOENT; // gone, or a link now: nothing to enter
        return UniqueFd();
    }
    return openSubdirectoryAt(dirFd, name);
}

DirectoriesBeneath::Opened PreviewEffects::openDirectory(DirectoriesBeneath &tree,
                                                         const QByteArray &path, PathIndex length)
{
    // What the run would have put on the way decides first: a link it made there is in the
    // way, one it removed is gone, a directory it made is there.
    for (PathIndex end = path.indexOf('/', tree.root().size() + 1);;
         end = path.indexOf('/', end + 1)) {
        if (end < 0 || end > length)
            end = length;
        const auto change = m_changes.constFind(path.left(end));
        if (change != m_changes.constEnd() && change->kind == Change::Link)
            return {-1, ELOOP, path.left(end), -1};
        if (change != m_changes.constEnd() && change->kind == Change::Removed)
            break;
        if (end == length)
            break;
    }
    DirectoriesBeneath::Opened opened = tree.open(path, length, false);
    const bool blockerGone = !opened.blocker.isEmpty() && m_changes.contains(opened.blocker) &&
                             m_changes.value(opened.blocker).kind == Change::Removed;
    if (opened.fd < 0 && (opened.error == ENOENT || blockerGone)) {
        // The run would make it: there, and empty.
        m_nearest = opened.nearest;
        return {-1, 0, {}, opened.nearest};
    }
    return opened;
}

void PreviewEffects::recordDirectoriesOf(const LinkPlace &place)
{
    if (place.dirFd >= 0)
        return; // it exists
    for (PathIndex end = place.path.indexOf('/', place.rootLength + 1); end > 0;
         end = place.path.indexOf('/', end + 1))
        if (!m_changes.contains(place.path.left(end)) ||
            m_changes.value(place.path.left(end)).kind == Change::Removed)
            record(place.path.left(end), Change{Change::Directory, {}});
}

PlaceLook PreviewEffects::look(const LinkPlace &place)
{
    const auto change = m_changes.constFind(place.path);
    if (change != m_changes.constEnd())
        switch (change->kind) {
        case Change::Removed:
            return {PlaceKind::Empty, {}, 0};
        case Change::Link:
            return {PlaceKind::Link, change->content, 0};
        case Change::Directory:
            return {PlaceKind::NotALink, {}, 0};
        }
    if (place.dirFd < 0)
        return {PlaceKind::Empty, {}, 0};
    return lookAtLinkPlace(place.dirFd, place.name, place.likely);
}

bool PreviewEffects::dangling(const LinkPlace &place)
{
    if (m_changes.isEmpty())
        return place.dirFd >= 0 && isDanglingLink(place.dirFd, place.name);
    QByteArray end;
    return leadsNowhere(follow(place.path, end));
}

bool PreviewEffects::leadsToTheSameFile(const LinkPlace &place, const QByteArray &entryPath)
{
    if (m_changes.isEmpty())
        return leadsToSameFile(entryPath, place.dirFd, place.name);
    QByteArray entryEnd;
    QByteArray placeEnd;
    if (follow(entryPath, entryEnd) != 0 || follow(place.path, placeEnd) != 0)
        return false;
    struct stat entry {
    };
    struct stat target {
    };
    // Both ends are free of links now; hard links are the same file too.
    return entryEnd == placeEnd || (::lstat(entryEnd.constData(), &entry) == 0 &&
                                    ::lstat(placeEnd.constData(), &target) == 0 &&
                                    entry.st_dev == target.st_dev && entry.st_ino == target.st_ino);
}

bool PreviewEffects::marked(const LinkPlace &place)
{
    const auto change = m_changes.constFind(place.path);
    if (change != m_changes.constEnd())
        return change->kind == Change::Link; // every link the run places carries the mark
    return isMarkedLink(place.dirFd, place.name);
}

bool PreviewEffects::leadsToADirectory(const LinkPlace &place)
{
    struct stat target {
    };
    QByteArray end;
    if (m_changes.isEmpty())
        return leadsToDirectory(place.dirFd, place.name);
    if (follow(place.path, end) != 0)
        return false;
    const auto change = m_changes.constFind(end);
    if (change != m_changes.constEnd())
        return change->kind == Change::Directory;
    return ::lstat(end.constData(), &target) == 0 && S_ISDIR(target.st_mode);
}

int PreviewEffects::predictedWriteError(const LinkPlace &place, bool creating) const
{
    const int dirFd = place.dirFd >= 0 ? place.dirFd : m_nearest;
    if (dirFd >= 0 && ::faccessat(dirFd, ".", W_OK, AT_EACCESS) != 0)
        return errno;
    if (dirFd >= 0)
        return directoryForbids(dirFd, creating || place.dirFd < 0);
    // Not even the target directory exists: the nearest directory above it decides.
    QByteArray dir = place.path;
    for (;;) {
        dir = directoryOf(dir);
        if (::access(dir.constData(), F_OK) == 0)
            return ::faccessat(AT_FDCWD, dir.constData(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
        if (dir == "/")
            return 0;
    }
}

int PreviewEffects::makeLink(const LinkPlace &place, const QByteArray &content)
{
    const int error = predictedWriteError(place, true);
    if (error == 0) {
        recordDirectoriesOf(place);
        record(place.path, Change{Change::Link, content});
    }
    return error;
}

Replacement PreviewEffects::replaceLink(const LinkPlace &place, const QByteArray &content,
                                        const PlacePredicate &)
{
    const int error = predictedWriteError(place, false);
    if (error == 0)
        record(place.path, Change{Change::Link, content});
    return {error == 0 ? ReplaceResult::Replaced : ReplaceResult::Failed, error};
}

Removal PreviewEffects::removeLink(const LinkPlace &place, const PlacePredicate &)
{
    const int error = recordRemoval(place);
    return {error == 0 ? RemovalEnd::Gone : RemovalEnd::Failed, error};
}

int PreviewEffects::recordRemoval(const LinkPlace &place)
{
    const int error = predictedWriteError(place, false);
    if (error == 0)
        m_changes.insert(place.path, Change{Change::Removed, {}});
    return error;
}

Removal PreviewEffects::settleStagingName(const LinkPlace &place, const PlacePredicate &ours)
{
    struct stat status {
    };
    const QByteArray staging = stagingNameFor(place.name);
    if (::fstatat(place.dirFd, staging.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        return {error == ENOENT ? RemovalEnd::NothingThere : RemovalEnd::Failed, error};
    }
    // Gone after the clean-up, for the sweep that follows; what is put back was there already.
    m_changes.insert(place.path.left(place.path.lastIndexOf('/') + 1) + staging,
                     Change{Change::Removed, {}});
    return {ours(place.dirFd, staging.constData()) ? RemovalEnd::Gone : RemovalEnd::NotOurs};
}

int PreviewEffects::removeEmptyDirectory(const LinkPlace &place)
{
    return recordRemoval(place);
}
