// Whether only root can change a file, and a way to it that is checked as it is followed.
//
// What is linked into the system is trusted by every user: an autostart entry runs in every
// session, a plug-in is loaded into users' processes, a polkit rule grants privileges. So a file
// counts only when no user other than root can change it, nor anything on the way to it: each
// directory (which could swap the file), each link (whose owner could replace it in a sticky
// directory) and the file. The way is followed by hand, one openat per component, so that each
// step is looked at on the very object the next step starts from; the trade-off is two calls per
// component where the kernel would resolve the whole path in one, paid only for links and for the
// few directories above a source tree.

#include "system/trust.h"

#include "system/fd_path.h"

#include <QList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kMostLinksFollowed = 40;

/// True unless the file is known to have no access ACL; a failure to tell counts as one.
bool mayHaveAccessAcl(int dirFd, const char *name)
{
    const FdPath path(dirFd, name);
    if (!path.get())
        return true;
    // The magic link leads to the open file itself; a name below it is not followed.
    const ssize_t size = name ? ::lgetxattr(path.get(), "system.posix_acl_access", nullptr, 0)
                              : ::getxattr(path.get(), "system.posix_acl_access", nullptr, 0);
    return size >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

QByteArray joined(const QByteArray &dir, const QByteArray &name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

/// Opens `name` in `dirFd` as it is, a link not followed, and looks at it; `listable`: a
/// directory is opened for listing, saving a second open for a walk that starts there.
UniqueFd openAsItIs(int dirFd, const char *name, struct stat &status, int &error,
                    bool listable = false)
{
    UniqueFd fd;
    if (listable) { // anything but a directory fails here, unopened
        fd.reset(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A directory that could not be opened (EMFILE, EIO) is not looked at again: passed on
        // unlistable, it would fail the walk for a reason that is not the one.
        if (!fd.valid() && errno != ENOTDIR && errno != ELOOP) {
            error = errno;
            return UniqueFd();
        }
    }
    if (!fd.valid())
        fd.reset(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
        error = errno;
        return UniqueFd();
    }
    return fd;
}

} // namespace

namespace
{

/// Opens "/" as `end` describes it from, checked like any directory on the way; none when it
/// cannot be opened (`end.error`) or others can change it (`end.untrusted`).
UniqueFd openCheckedRoot(WayEnd &end)
{
    int error = 0;
    UniqueFd root = openAsItIs(AT_FDCWD, "/", end.status, error);
    if (!root.valid()) {
        end.error = error;
        return root;
    }
    if (const QString reason = whoElseCanChange(end.status, root.get()); !reason.isEmpty()) {
        end.untrusted = {"/", reason};
        root.reset();
    }
    return root;
}

} // namespace

QString whoElseCanChange(const struct stat &status, int dirFd, const char *name)
{
    if (status.st_uid != 0)
        return QStringLiteral("can be changed by uid ") + QString::number(status.st_uid);
    if (S_ISLNK(status.st_mode))
        return {}; // a link's own mode bits mean nothing
    if (status.st_mode & S_IWOTH)
        return QStringLiteral("can be changed by every user");
    if (!(status.st_mode & S_IWGRP))
        return {};
    if (status.st_gid != 0)
        return QStringLiteral("can be changed by gid ") + QString::number(status.st_gid);
    // With an ACL the group bits are its mask, and a named user or group may hold them.
    if (mayHaveAccessAcl(dirFd, name))
        return QStringLiteral("can be changed by whom its access ACL names");
    return {};
}

WayEnd followTrustedWay(int dirFd, const QByteArray &dirPath, const QByteArray &relative,
                        bool listable)
{
    WayEnd end;
    end.realPath = dirPath;
    // What is left to follow, the next component last.
    std::vector<QByteArray> pending;
    const auto push = [&pending](const QByteArray &path) {
        if (!path.contains('/')) { // one name, the common step: shared, not split
            if (!path.isEmpty() && path != ".")
                pending.push_back(path);
            return;
        }
        const QList<QByteArray> parts = path.split('/');
        for (auto part = parts.crbegin(); part != parts.crend(); ++part)
            if (!part->isEmpty() && *part != ".")
                pending.push_back(*part);
    };
    push(relative);
    UniqueFd current;
    const auto currentFd = [&] { return current.valid() ? current.get() : dirFd; };
    const auto distrust = [&](const QByteArray &path, const QString &reason) {
        end.untrusted = {path, reason};
        end.fd.reset();
        return std::move(end);
    };
    int linksFollowed = 0;
    bool atStart = true;
    while (!pending.empty()) {
        const QByteArray part = pending.back();
        pending.pop_back();
        struct stat status {
        };
        int error = 0;
        UniqueFd next =
            openAsItIs(currentFd(), part.constData(), status, error, listable && pending.empty());
        if (!next.valid()) {
            end.error = error;
            return end;
        }
        const QByteArray path =
            part == ".." ? end.realPath.left(std::max(1, int(end.realPath.lastIndexOf('/'))))
                         : joined(end.realPath, part);
        if (S_ISLNK(status.st_mode)) {
            if (status.st_uid != 0)
                return distrust(path, whoElseCanChange(status, next.get()));
            end.linksFollowed = ++linksFollowed;
            if (linksFollowed > kMostLinksFollowed) {
                end.error = ELOOP;
                return end;
            }
            char content[PATH_MAX];
            const ssize_t size = ::readlinkat(next.get(), "", content, sizeof content);
            if (size <= 0 || size == ssize_t(sizeof content)) {
                end.error = size < 0 ? errno : ENAMETOOLONG;
                return end;
            }
            const QByteArray target(content, int(size));
            push(target);
            if (target.startsWith('/')) {
                UniqueFd root = openCheckedRoot(end);
                if (!root.valid())
                    return end;
                current = std::move(root);
                end.realPath = "/";
            }
            continue;
        }
        const QString reason = whoElseCanChange(status, next.get());
        if (!reason.isEmpty())
            return distrust(path, reason);
        // Only a link can lead there from a source tree; /proc/self is each reader's own.
        struct statfs fileSystem {
        };
        if (linksFollowed > 0 && ::fstatfs(next.get(), &fileSystem) == 0 &&
            fileSystem.f_type == PROC_SUPER_MAGIC)
            return distrust(path,
                            QStringLiteral("it is in /proc, which each reader sees as its own"));
        if (!pending.empty() && !S_ISDIR(status.st_mode)) {
            end.error = ENOTDIR;
            return end;
        }
        current = std::move(next);
        end.realPath = path;
        end.status = status;
        atStart = false;
    }
    if (atStart) { // nothing followed, or only links back to where it started
        end.fd.reset(::openat(currentFd(), ".", (listable ? O_RDONLY : O_PATH) | O_CLOEXEC));
        if (!end.fd.valid() || ::fstat(end.fd.get(), &end.status) != 0)
            end.error = errno;
        return end;
    }
    end.fd = std::move(current);
    return end;
}

bool isTrustedWay(const QByteArray &path)
{
    return followTrustedPath(path).untrusted.path.isEmpty();
}

WayEnd followTrustedPath(const QByteArray &path, bool listable)
{
    WayEnd end;
    const UniqueFd root = openCheckedRoot(end);
    if (!root.valid())
        return end;
    return followTrustedWay(root.get(), "/", path, listable);
}
