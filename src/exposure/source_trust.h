#pragma once

#include "system/tree_walk.h"
#include "system/trust.h"
#include "system/unique_fd.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

struct Mirror;

/// The way from "/" to the applications root, a link there followed, as its listing follows it.
WayEnd followApplicationsRootWay();

/// The way to the `info` of the directory `name` in the applications root, open as `rootFd`:
/// every directory and link on it, and the file, checked as only root's to change.
WayEnd followInfoWay(int rootFd, const QByteArray &name);

/// A source tree's top directory as the mirroring meets it.
struct SourceRoot {
    UniqueFd fd; ///< open for listing; none when it is missing, not a directory or untrusted
    QByteArray realPath; ///< where it really is, every link resolved
    Untrusted untrusted; ///< what on the way to it a user other than root can change, if anything
    /// Why it, or the directory above it that `unopened` names, could not be opened when that
    /// may pass (not when it is missing or no directory); given with the first source below a
    /// directory above it only.
    int error = 0;
    QByteArray unopened; ///< the directory that `error` kept closed
};

/// Opens the source trees of a run, checking on the way that only root can change them: below the
/// applications root every directory and link from that root down, elsewhere the directory
/// itself. The directories above a source are kept open for the next one, as the trees of one
/// application share them.
class SourceTrust
{
public:
    /// The source tree `sourceDir` (absolute, clean, no trailing "/"), opened for listing.
    SourceRoot open(const QByteArray &sourceDir);
    /// True when `path`, below the applications root, is a regular file (a link followed), or a
    /// link to a directory, that only root can change, and so is every directory and link on the
    /// way to it.
    bool isTrustedEntry(const QByteArray &path);

private:
    /// A directory on the way to a source, with what its check found.
    struct Step {
        QByteArray path;     ///< as the source names it
        UniqueFd fd;         ///< O_PATH; none when missing or untrusted
        QByteArray realPath; ///< every link resolved
        Untrusted untrusted; ///< inherited by everything below it
        int error = 0; ///< why it could not be opened, when that may pass, until it is handed on
        QByteArray unopened; ///< the step that stayed closed: this one or one above it
    };
    /// The step for `path`, a directory at or below the applications root, reusing the steps of
    /// the last way that lead to it.
    const Step &stepFor(const QByteArray &path);

    std::vector<Step> m_steps; // the applications root first, each the next one's directory
};

/// Why a user other than root could change the directory of a source tree open as `fd`, one the
/// walk is about to enter or an alias's to unfold, or why it cannot be looked at; empty when only
/// root can.
QString whoElseCanChangeDirectory(int fd);

/// What a user other than root can change of the entry, with one stat for a file; for a link,
/// the way it leads is followed and checked (after the shortcut, unless `shortcutTried`).
Untrusted untrustedPartOf(const Mirror &mirror, const TreeEntry &entry, bool shortcutTried = false);

/// What a link in a source, met by a walk that follows no link, leads to.
enum class SourceLinkKind {
    TrustedFile, ///< a regular file, its way root's alone by the shortcut: linked as it is
    File,        ///< a regular file the shortcut did not vouch for: its way is still to judge
    Directory,   ///< a directory: judged as a link to one
    Other,       ///< nothing, a loop, a FIFO, a socket or a device
};

/// What the shortcut's looks found of a source link, kept so that the judgement of a link to a
/// directory asks none of it again.
struct SourceLinkLook {
    /// A link whose content is of the plain form, within the source, every name of it a
    /// directory, looked at in turn.
    bool plainToADirectory = false;
    /// The link itself, as the first look found it.
    struct stat link = {};
    /// Its content.
    QByteArray content;
    /// The directory its last name gives, not followed: no link, so the one it leads to.
    struct stat last = {};
};

/// What the link `entry` leads to: the shortcut's looks tell it for a plain way (to a file whose
/// way is root's alone, or to a directory), with no call more, and keep what they found in `look`;
/// any other link costs a stat that follows it.
SourceLinkKind sourceLinkKindOf(const TreeEntry &entry, SourceLinkLook &look);

/// A link to a directory of the source, mirrored once the walk knows what lies behind it.
struct PendingDirectoryLink {
    QByteArray relativePath; ///< the link's, below the source
    QByteArray content;      ///< its own, relative, placed as it is
    QByteArray target;       ///< the directory it leads to, below the source
    dev_t device;            ///< what it leads to, as it was followed
    ino_t inode;
};

/// Judges the link to a directory `entry`: it may be placed as an alias when its content is
/// relative, names nothing hidden and never climbs above the source, every step of its way is
/// root's alone (else `untrusted` says what is not), and it ends at a directory below the source
/// that is neither its own directory nor above it. A content of the plain form is judged by the
/// walk's own checks of the directories it names, once the walk is over; any other is followed now.
/// False when it may not; then `skipped` says why, unless `untrusted` does or it is no link now.
/// `seen`, when the shortcut found the link plain to a directory, stands for the looks it took.
bool judgeDirectoryLink(const Mirror &mirror, const TreeEntry &entry, PendingDirectoryLink &link,
                        Untrusted &untrusted, const char *&skipped,
                        const SourceLinkLook *seen = nullptr);
