// The top of each source tree, opened along a way that only root can change.
//
// The walk itself looks at every directory and file below a source; what is above it (the
// application's directory, its entries directory, links among them) is looked at here, once per
// application rather than once per rule: the steps of the last way stay open, like a stack, and a
// new source reuses those its path shares.

#include "exposure/source_roots.h"

#include "system/directories.h"
#include "system/layout.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const SourceRoots::Step &SourceRoots::stepFor(const QByteArray &path)
{
    if (m_steps.empty()) {
        // The way to the root is checked from "/", a link there followed, as its listing is.
        WayEnd way = followTrustedPath(QByteArray(kApplicationsRoot).mid(1));
        Step root{QByteArray(kApplicationsRoot), UniqueFd(), way.realPath, way.untrusted};
        if (way.fd.valid() && S_ISDIR(way.status.st_mode))
            root.fd = std::move(way.fd);
        m_steps.push_back(std::move(root));
    }
    while (m_steps.size() > 1 && !liesBelow(path, m_steps.back().path))
        m_steps.pop_back();
    while (m_steps.back().path != path) {
        const Step &above = m_steps.back();
        const PathIndex from = above.path.size() + 1;
        const PathIndex slash = path.indexOf('/', from);
        Step step{path.left(slash < 0 ? path.size() : slash), UniqueFd(), {}, above.untrusted};
        if (above.fd.valid() && step.untrusted.path.isEmpty()) {
            WayEnd way = followTrustedWay(above.fd.get(), above.realPath, step.path.mid(from));
            step.untrusted = way.untrusted;
            if (way.fd.valid() && S_ISDIR(way.status.st_mode)) {
                step.fd = std::move(way.fd);
                step.realPath = way.realPath;
            }
        }
        m_steps.push_back(std::move(step));
    }
    return m_steps.back();
}

SourceRoot SourceRoots::open(const QByteArray &sourceDir)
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
    if (!above.fd.valid() || !root.untrusted.path.isEmpty())
        return root;
    WayEnd way = followTrustedWay(above.fd.get(), above.realPath,
                                  sourceDir.mid(above.path.size() + 1), true);
    root.untrusted = way.untrusted;
    if (!way.fd.valid() && way.error != ENOENT && way.error != ENOTDIR && way.error != ELOOP)
        root.error = way.error; // EIO, EMFILE, ENOMEM: the next run may open it
    if (!way.fd.valid() || !S_ISDIR(way.status.st_mode))
        return root;
    root.fd = std::move(way.fd);
    root.realPath = way.realPath;
    return root;
}

bool SourceRoots::isTrustedEntry(const QByteArray &path)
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
