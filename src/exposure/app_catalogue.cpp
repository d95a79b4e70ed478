#include "exposure/app_catalogue.h"

#include "system/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// Opens `path` for reading only if it is a regular file once links are followed: a FIFO would
/// block the open for ever and a device such as /dev/zero would never end the read.
bool openRegularFile(QFile &file, const QString &path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {
    };
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    fd.release(); // the file owns it now
    return true;
}

} // namespace

AppCatalogue loadAppCatalogue()
{
    AppCatalogue catalogue;
    // QDir's default sort, by name ignoring case, gives the catalogue its order.
    // The directory object caches a file information record per entry; only the names are kept.
    const QString rootPath = QString::fromLatin1(kApplicationsRoot);
    const QStringList names = QDir(rootPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QFile info;
        if (!openRegularFile(info, rootPath + QLatin1Char('/') + name + QStringLiteral("/info")))
            continue;
        catalogue.append(QJsonDocument::fromJson(info.readAll()).object());
    }
    return catalogue;
}
