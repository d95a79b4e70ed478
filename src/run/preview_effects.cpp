// The dry run's effects: the real run's twin that changes nothing.
//
// Every decision is the real run's own code; only what it would change is recorded here, over
// the system as it stands, and later looks see the record first: a link the sweep would delete is
// gone for the mirroring that follows, a link an earlier application would make is there for a
// later one, and a directory the run would make is there, empty. Errors are predicted from the
// nearest directory that exists (permission, a read-only file system); one the system would only
// show when writing (a full disk) shows only in the real run. The sweep predicts what find
// deletes for "-xtype l -delete": every link, of any name, whose target is missing (ENOENT) or
// runs through a file (ENOTDIR), not one in a loop (ELOOP) nor one it may not follow (EACCES),
// which find only complains of; nothing below a link; the starting directory itself when it is
// such a link, and its inside when it is given through a link to a directory.

#include "run/preview_effects.h"

#include "exposure/link_swap.h"
#include "system/directories.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"
#include "upkeep/cache_refresh.h"
#include "upkeep/dangling_sweep.h"

#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void PreviewEffects::record(const QByteArray &path, const Change &change)
{
    m_changes.insert(path, change);
    if (change.kind != Change::Removed)
        m_filled.insert(directoryOf(path));
}

void PreviewEffects::removeIfItsDirectoryAllows(int dirFd, const QByteArray &path)
{
    // find's -delete fails, unreported, where the directory cannot be written; what the run
    // has removed before is not there to delete.
    if (::faccessat(dirFd, ".", W_OK, AT_EACCESS) != 0 || directoryForbids(dirFd, false) != 0 ||
        m_changes.contains(path))
        return;
    m_changes.insert(path, Change{Change::Removed, {}});
    m_report.danglingLink(path);
}

CommandEnd PreviewEffects::sweep(const QString &directory)
{
    // A find that would not even start deletes nothing: the run then clears its own dead links
    // there itself, and so does the preview.
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        return CommandEnd::NotStarted;
    if (QStandardPaths::findExecutable(QStringLiteral("find")).isEmpty())
        return CommandEnd::NotFound;
    const QByteArray dir = sweptPathOf(directory).toUtf8();
    const auto findsItDangling = [](int error) { return error == ENOENT || error == ENOTDIR; };
    struct stat status {
    };
    if (::lstat(dir.constData(), &status) != 0)
        return CommandEnd::Finished;
    if (S_ISLNK(status.st_mode)) { // not followed: find looks at the link itself
        struct stat target {
        };
        if (::stat(dir.constData(), &target) != 0 && findsItDangling(errno)) {
            const UniqueFd holder(
                ::open(directoryOf(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (holder.valid())
                removeIfItsDirectoryAllows(holder.get(), dir);
        }
        return CommandEnd::Finished;
    }
    if (!S_ISDIR(status.st_mode))
        return CommandEnd::Finished;
    const QByteArray base = withTrailingSlash(dir);
    walkTreeLinks(base, [&](const TreeEntry &entry) {
        struct stat target {
        };
        if (::fstatat(entry.dirFd, entry.name, &target, 0) != 0 && findsItDangling(errno))
            removeIfItsDirectoryAllows(entry.dirFd, base + entry.relativePath);
    });
    return CommandEnd::Finished;
}

void PreviewEffects::refresh()
{
    for (const char *commandLine : kCacheRefreshCommands)
        m_report.refreshCommand(QString::fromLatin1(commandLine));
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
    return lookAtLinkPlace(place.dirFd, place.name);
}

bool PreviewEffects::dangling(const LinkPlace &place)
{
    // A link the run would make leads to its entry, which the walk found.
    if (m_changes.contains(place.path) || place.dirFd < 0)
        return false;
    return isDanglingLink(place.dirFd, place.name);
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

int PreviewEffects::removeLink(const LinkPlace &place, const PlacePredicate &)
{
    return recordRemoval(place);
}

int PreviewEffects::recordRemoval(const LinkPlace &place)
{
    const int error = predictedWriteError(place, false);
    if (error == 0)
        m_changes.insert(place.path, Change{Change::Removed, {}});
    return error;
}

int PreviewEffects::settleStagingName(const LinkPlace &place, const PlacePredicate &)
{
    struct stat status {
    };
    const QByteArray staging = stagingNameFor(place.name);
    if (::fstatat(place.dirFd, staging.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Gone after the clean-up, for the sweep that follows; what is put back was there already.
    m_changes.insert(place.path.left(place.path.lastIndexOf('/') + 1) + staging,
                     Change{Change::Removed, {}});
    return 0;
}

int PreviewEffects::removeEmptyDirectory(const LinkPlace &place)
{
    return recordRemoval(place);
}

bool PreviewEffects::removedByNow(const QByteArray &path)
{
    // Removed, or replaced by a link the run makes there: either way what the system shows at the
    // path is gone (the link makes its directory gain an entry). A directory recorded there is
    // the one the system shows, or one made over what was removed.
    const auto change = m_changes.constFind(path);
    return change != m_changes.constEnd() && change->kind != Change::Directory;
}

bool PreviewEffects::gainsEntries(const QByteArray &path)
{
    return m_filled.contains(path);
}
