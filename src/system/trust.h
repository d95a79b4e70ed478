#pragma once

#include "system/unique_fd.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

/// Why a user other than root could change the file `status` describes, such as "can be changed
/// by uid 1000"; empty when only root can. The file is `name` in the directory `dirFd`, or the
/// descriptor `dirFd` itself when `name` is null: read only for a file that root's group may
/// write, whose access ACL could name other users.
QString whoElseCanChange(const struct stat &status, int dirFd, const char *name = nullptr);

/// Where a way stopped being one that only root can change.
struct Untrusted {
    QByteArray path; ///< what others can change; empty when nothing on the way is
    QString reason;  ///< who, as whoElseCanChange says it
};

/// What following a way gave.
struct WayEnd {
    /// A descriptor of where the way ends (O_PATH, or open for listing when a directory was
    /// asked for and it is one); none on error or untrust.
    UniqueFd fd;
    struct stat status { ///< what fd describes
    };
    QByteArray realPath;   ///< its path with every link resolved
    int error = 0;         ///< the errno that stopped the way
    int linksFollowed = 0; ///< how many links the way went through
    Untrusted untrusted;   ///< set when someone other than root can change something on the way
};

/// Follows the absolute `path` from "/" as followTrustedWay does, "/" itself checked too.
WayEnd followTrustedPath(const QByteArray &path, bool listable = false);

/// True when no user other than root can change anything on the way from "/" to the absolute
/// `path`, nor what it ends at; a way that ends early (nothing there) is judged as far as it goes.
bool isTrustedWay(const QByteArray &path);

/// Follows `relative` from the open directory `dirFd`, reached as `dirPath` (already trusted),
/// one component at a time and never through a link unseen: every directory entered, every link
/// met (followed by its content, an absolute one from "/") and what the way ends at must be
/// changeable by root alone. A way that a link takes into /proc is refused: its magic links
/// lead each reader somewhere else. At most 40 links are followed, as the kernel would. With
/// `listable`, a directory at the end is opened for listing.
WayEnd followTrustedWay(int dirFd, const QByteArray &dirPath, const QByteArray &relative,
                        bool listable = false);
