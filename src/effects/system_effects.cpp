// The real run's effects: each call is the system call it stands for, relative to the directory
// descriptor of its place, so nothing below the fixed directories is followed.

#include "effects/system_effects.h"

#include "system/cache_tools.h"
#include "system/directory_mark.h"
#include "system/layout.h"

#include <QDebug>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<RunLock> SystemEffects::takeTurn(RunReport &report)
{
    if (::geteuid() != 0) {
        report.notRunningAsRoot();
        return nullptr;
    }
    // Real runs take turns: two swapping links at one place would undo each other's work.
    const QByteArray path(kRunLockPath);
    auto lock = std::make_unique<RunLock>(path, report);
    if (!lock->held())
        report.runningWithoutTheLock(path, QString::fromLocal8Bit(lock->why()));
    return lock;
}

void SystemEffects::end(RunReport &report, bool linked)
{
    report.summarize();
    if (linked)
        qInfo() << kBannerLine;
    else // the banner would say that entries were linked
        report.entriesUnlinked();
    // Kept for a check, which starts no tool and so cannot hear them.
    keepRefreshComplaints(kRefreshComplaintsPath, refreshSystemCaches(report));
}

bool SystemEffects::list(int fd, const QByteArray &, ListedEntries &entries)
{
    return listEntries(fd, [&entries](const char *name, unsigned char type) {
        entries.add(name, type);
        return true;
    });
}

UniqueFd SystemEffects::openSubdirectory(int dirFd, const char *name, const QByteArray &)
{
    return openSubdirectoryAt(dirFd, name);
}

DirectoriesBeneath::Opened SystemEffects::openDirectory(DirectoriesBeneath &tree,
                                                        const QByteArray &path, PathIndex length)
{
    return tree.open(path, length, true);
}

PlaceLook SystemEffects::look(const LinkPlace &place)
{
    return lookAtLinkPlace(place.dirFd, place.name, place.likely);
}

bool SystemEffects::dangling(const LinkPlace &place)
{
    return isDanglingLink(place.dirFd, place.name);
}

bool SystemEffects::leadsToTheSameFile(const LinkPlace &place, const QByteArray &entryPath)
{
    return leadsToSameFile(entryPath, place.dirFd, place.name);
}

bool SystemEffects::leadsToADirectory(const LinkPlace &place)
{
    return leadsToDirectory(place.dirFd, place.name);
}

bool SystemEffects::marked(const LinkPlace &place)
{
    return isMarkedLink(place.dirFd, place.name);
}

int SystemEffects::makeLink(const LinkPlace &place, const QByteArray &content)
{
    if (::symlinkat(content.constData(), place.dirFd, place.name) != 0)
        return errno;
    markOwnLink(place.dirFd, place.name);
    return 0;
}

Replacement SystemEffects::replaceLink(const LinkPlace &place, const QByteArray &content,
                                       const PlacePredicate &ours)
{
    return replaceLinkPlace(content, place, ours);
}

Removal SystemEffects::removeLink(const LinkPlace &place, const PlacePredicate &ours)
{
    return removeLinkIfStill(place, ours);
}

Removal SystemEffects::settleStagingName(const LinkPlace &place, const PlacePredicate &ours)
{
    return ::settleStagingName(place, ours);
}

int SystemEffects::removeEmptyDirectory(const LinkPlace &place)
{
    // rmdir: a directory that is not empty stays, with all that is in it.
    return ::unlinkat(place.dirFd, place.name, AT_REMOVEDIR) == 0 ? 0 : errno;
}
