#include "exposure/app_catalogue.h"

#include "system/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// Opens `path` for reading only if it is a regular file once links are followed, and otherwise
/// returns why not. The type is learnt before anything is opened for reading: a FIFO would block
/// the open, a device such as /dev/zero would never end the read, and merely opening some devices
/// acts on them (a watchdog, a tape).
QString openRegularFile(QFile &file, const QString &path)
{
    const UniqueFd handle(::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC));
    if (!handle.valid()) {
        const int error = errno;
        if (error == ENOENT)
            return QStringLiteral("no info");
        return QStringLiteral("info cannot be read: ") +
               QString::fromLocal8Bit(std::strerror(error));
    }
    struct stat status {
    };
    if (::fstat(handle.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return QStringLiteral("info is not a regular file");
    // Opened again through the handle, so what is read is the very file looked at.
    const QByteArray handlePath = "/proc/self/fd/" + QByteArray::number(handle.get());
    UniqueFd fd(::open(handlePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) // no /proc: by its path, looked at once more below
        fd.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return QStringLiteral("info cannot be read: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return QStringLiteral("info is not a regular file");
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QStringLiteral("info cannot be read");
    fd.release(); // the file owns it now
    return {};
}

} // namespace

QString linkableEntriesDir(const AppRecord &record)
{
    const QString identifier = appIdentifier(record);
    if (!isPlainPathComponent(identifier))
        return {};
    return QString::fromLatin1(kApplicationsRoot) + QLatin1Char('/') + identifier +
           QStringLiteral("/entries");
}

QList<AppListing> listApplications()
{
    QList<AppListing> listings;
    // QDir's default sort, by name ignoring case, gives the catalogue its order.
    // The directory object caches a file information record per entry; only the names are kept.
    const QString rootPath = QString::fromLatin1(kApplicationsRoot);
    const QStringList names = QDir(rootPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QFile info;
        AppListing listing{name, false, {}, {}, {}};
        listing.problem =
            openRegularFile(info, rootPath + QLatin1Char('/') + name + QStringLiteral("/info"));
        if (listing.problem.isEmpty()) {
            const QJsonDocument document = QJsonDocument::fromJson(info.readAll());
            listing.hasRecord = true;
            listing.record = document.object();
            if (!document.isObject())
                listing.problem = QStringLiteral("info is not a JSON object");
            listing.entriesDir = linkableEntriesDir(listing.record);
            if (listing.entriesDir.isEmpty() && listing.problem.isEmpty())
                listing.problem = QStringLiteral("no usable appid");
        }
        listings.append(listing);
    }
    return listings;
}

AppCatalogue loadAppCatalogue()
{
    AppCatalogue catalogue;
    for (const AppListing &listing : listApplications())
        if (listing.hasRecord)
            catalogue.append(listing.record);
    return catalogue;
}
