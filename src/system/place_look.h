#pragma once

#include "system/directories.h"

#include <QByteArray>
#include <functional>
#include <sys/types.h>

/// What a look at a link's place found.
enum class PlaceKind {
    Empty,      ///< nothing there
    Link,       ///< a symbolic link, whose content was read
    NotALink,   ///< a file, a directory, a FIFO, a socket or a device
    Unreadable, ///< the place could not be looked at; `error` says why
};

/// The result of looking at a place without following a link there.
struct PlaceLook {
    PlaceKind kind = PlaceKind::Empty;
    QByteArray content; ///< the link's content, for PlaceKind::Link
    int error = 0;      ///< the errno, for PlaceKind::Unreadable
};

/// A link's place: a name in an open directory beneath one of the fixed target directories.
struct LinkPlace {
    int dirFd;              ///< the directory that holds it, opened without following links
    const char *name;       ///< its name there
    const QByteArray &path; ///< its absolute path, for lines and for relative link contents
    PathIndex rootLength;   ///< how much of `path` is the fixed directory it lies beneath
    /// What the place most likely holds, if anything: a look that finds it shares it.
    const QByteArray *likely = nullptr;
};

/// Tells whether what stands under `name` in `dirFd` is this program's to replace or remove.
using PlacePredicate = std::function<bool(int dirFd, const char *name)>;

/// What the swap asks again of a link it judged before moving it aside: the link still holds
/// `content` (kept by reference) and, when `dead`, still leads nowhere.
PlacePredicate stillTheLinkJudged(const QByteArray &content, bool dead);

/// Looks at `name` in `dirFd` with one readlinkat(2); a content equal to `*likely` shares its
/// data instead of a copy.
PlaceLook lookAtLinkPlace(int dirFd, const char *name, const QByteArray *likely = nullptr);

/// EPERM when the directory `dirFd` lets no entry be removed or renamed away (it is immutable or
/// append-only; with `creating`, only when immutable, for an entry made new), else 0. Access
/// checks do not show these flags.
int directoryForbids(int dirFd, bool creating);

/// True when the open directory `fd` is the root of a mount (a bind mount of a directory onto
/// itself too), which rmdir cannot remove.
bool isMountRoot(int fd);

/// True when the open directory `fd`, met below the top of a walk on the file system `device`,
/// is not of that tree: another file system, or a mount (a bind mount of the same one too).
bool isAnotherMount(int fd, dev_t device);

/// True when the link at `name` in `dirFd` leads nowhere: following it fails for want of a
/// target (ENOENT, ENOTDIR, ELOOP).
bool isDanglingLink(int dirFd, const char *name);

/// True when following the link at `name` in `dirFd` fails for want of a target: `error`, an
/// errno of following it, is ENOENT, ENOTDIR or ELOOP.
bool leadsNowhere(int error);

/// True when `path`, followed, reaches the very file that `name` in `dirFd` leads to.
bool leadsToSameFile(const QByteArray &path, int dirFd, const char *name);

/// True when the link at `name` in `dirFd`, followed, leads to a directory.
bool leadsToDirectory(int dirFd, const char *name);
