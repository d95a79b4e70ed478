// The top of each source tree, opened along a way that only root can change.
//
// The walk itself looks at every directory and file below a source; what is above it (the
// application's directory, its entries directory, links among them) is looked at here, once per
// application rather than once per rule: the steps of the last way stay open, like a stack, and a
// new source reuses those its path shares.

#include "exposure/source_trust.h"

#include "system/directories.h"
#include "system/layout.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

/// True when `error` kept a directory closed that the next run may open (EIO, EMFILE, ENOMEM),
/// not one that is missing or no directory.
bool mayPass(int error)
{
    return error != 0 && error != ENOENT && error != ENOTDIR && error != ELOOP;
}

} // namespace

const SourceTrust::Step &SourceTrust::stepFor(const QByteArray &path)
{
    if (m_steps.empty()) {
        // The way to the root is checked from "/", a link there followed, as its listing is.
        WayEnd way = followTrustedPath(QByteArray(kApplicationsRoot).mid(1));
        Step root{QByteArray(kApplicationsRoot), UniqueFd(), way.realPath, way.untrusted, 0, {}};
        if (way.fd.valid() && S_ISDIR(way.status.st_mode)) {
            root.fd = std::move(way.fd);
        } else if (mayPass(way.error)) {
            root.error = way.error;
            root.unopened = root.path;
        }
        m_steps.push_back(std::move(root));
    }
    while (m_steps.size() > 1 && !liesBelow(path, m_steps.back().path))
        m_steps.pop_back();
    while (m_steps.back().path != path) {
        const Step &above = m_steps.back();
        const PathIndex from = above.path.size() + 1;
        const PathIndex slash = path.indexOf('/', from);
        Step step{path.left(slash < 0 ? path.size() : slash),
                  UniqueFd(),
                  {},
                  above.untrusted,
                  0,
                  above.unopened};
        if (above.fd.valid() && step.untrusted.path.isEmpty()) {
            WayEnd way = followTrustedWay(above.fd.get(), above.realPath, step.path.mid(from));
            step.untrusted = way.untrusted;
            if (way.fd.valid() && S_ISDIR(way.status.st_mode)) {
                step.fd = std::move(way.fd);
                step.realPath = way.realPath;
            } else if (mayPass(way.error)) {
                step.error = way.error;
                step.unopened = step.path;
            }
        }
        m_steps.push_back(std::move(step));
    }
    return m_steps.back();
}

SourceRoot SourceTrust::open(const QByteArray &sourceDir)
{
    SourceRoot root;
    static const QByteArray apps = withTrailingSlash(kApplicationsRoot);
    if (!sourceDir.startsWith(apps)) {
        // Outside the applications root there is no way to vouch for: the tree itself is checked.
        root.fd.reset(::open(sourceDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {
        };
        if (!root.fd.valid() || ::fstat(root.fd.get(), &status) != 0) {
            root.fd.reset();
            return root;
        }
        const QString reason = whoElseCanChange(status, root.fd.get());
        if (!reason.isEmpty()) {
            root.untrusted = {sourceDir, reason};
            root.fd.reset();
            return root;
        }
        root.realPath = realPathOf(root.fd.get(), sourceDir);
        return root;
    }
    const Step &above = stepFor(directoryOf(sourceDir));
    root.untrusted = above.untrusted;
    if (!root.untrusted.path.isEmpty())
        return root;
    if (!above.fd.valid()) {
        // Handed on with the first source below the directory that stayed closed only.
        for (Step &step : m_steps)
            if (!above.unopened.isEmpty() && step.path == above.unopened)
                root.error = std::exchange(step.error, 0);
        root.unopened = above.unopened;
        return root;
    }
    WayEnd way = followTrustedWay(above.fd.get(), above.realPath,
                                  sourceDir.mid(above.path.size() + 1), true);
    root.untrusted = way.untrusted;
    if (!way.fd.valid() && mayPass(way.error)) {
        root.error = way.error;
        root.unopened = sourceDir;
    }
    if (!way.fd.valid() || !S_ISDIR(way.status.st_mode))
        return root;
    root.fd = std::move(way.fd);
    root.realPath = way.realPath;
    return root;
}

bool SourceTrust::isTrustedEntry(const QByteArray &path)
{
    if (!liesBelow(path, kApplicationsRoot) || path == kApplicationsRoot)
        return false;
    const Step &above = stepFor(directoryOf(path));
    if (!above.fd.valid() || !above.untrusted.path.isEmpty())
        return false;
    const WayEnd way =
        followTrustedWay(above.fd.get(), above.realPath, path.mid(above.path.size() + 1));
    if (!way.fd.valid() || !way.untrusted.path.isEmpty())
        return false;
    // A directory is linked only through a link of the entries to it.
    struct stat entry {
    };
    return S_ISREG(way.status.st_mode) ||
           (S_ISDIR(way.status.st_mode) && ::lstat(path.constData(), &entry) == 0 &&
            S_ISLNK(entry.st_mode));
}
