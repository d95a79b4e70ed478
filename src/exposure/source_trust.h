#pragma once

#include "system/trust.h"
#include "system/unique_fd.h"

#include <QByteArray>
#include <vector>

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
