#include "system/directories.h"

#include <cerrno>
#include <sys/stat.h>

QByteArray directoryOf(const QByteArray &path)
{
    const auto slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

QByteArray withTrailingSlash(QByteArray path)
{
    if (!path.endsWith('/'))
        path.append('/');
    return path;
}

int makeDirectoryWithParents(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT) {
        const auto slash = path.lastIndexOf('/');
        if (slash > 0) {
            error = makeDirectoryWithParents(path.left(slash));
            if (error == 0) {
                if (::mkdir(path.constData(), 0777) == 0)
                    return 0;
                error = errno;
            }
        }
    }
    struct stat status {
    };
    if (error == EEXIST && (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)))
        return ENOTDIR;
    return error == EEXIST ? 0 : error;
}
