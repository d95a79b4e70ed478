// The applications root, listed once per run: for each directory, its `info` read (only when
// root alone can change it and the way to it, and up to a bound) and the verdict, linkable with
// the entries its appid names, or passed over and why. What is kept of each record is what
// linking reads, so that many big descriptions cost little.

#include "exposure/app_catalogue.h"

#include "exposure/source_trust.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// Opens the `info` of the directory `name` in the applications root `rootFd` for reading, if it
/// is a regular file that only root can change, reached by a way only root can change, and
/// otherwise tells why not. The type is learnt before anything is opened for reading: a FIFO would
/// block the open, a device such as /dev/zero would never end the read, and merely opening some
/// devices acts on them (a watchdog, a tape). `mayPass` is set when the reason is a fault that
/// may pass, no verdict on the application.
QString openRegularFile(UniqueFd &file, qint64 &size, int rootFd, const QString &name,
                        Untrusted &untrusted, bool &mayPass)
{
    WayEnd way = followInfoWay(rootFd, QFile::encodeName(name));
    if (!way.untrusted.path.isEmpty()) {
        untrusted = way.untrusted;
        return QStringLiteral("untrusted");
    }
    if (!way.fd.valid()) {
        if (way.error == ENOENT)
            return QStringLiteral("no info");
        mayPass = true;
        return QStringLiteral("info cannot be read: ") +
               QString::fromLocal8Bit(std::strerror(way.error));
    }
    if (!S_ISREG(way.status.st_mode))
        return QStringLiteral("info is not a regular file");
    // Opened again through the handle, so what is read is the very file looked at.
    const QByteArray handlePath = "/proc/self/fd/" + QByteArray::number(way.fd.get());
    UniqueFd fd(::open(handlePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const bool throughTheHandle = fd.valid();
    if (!fd.valid() && errno == ENOENT) // no /proc: by its path, and only if it is the same file
        fd.reset(::open(way.realPath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    mayPass = !fd.valid();
    if (!fd.valid())
        return QStringLiteral("info cannot be read: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    struct stat status = way.status;
    if (!throughTheHandle &&
        (::fstat(fd.get(), &status) != 0 || status.st_dev != way.status.st_dev ||
         status.st_ino != way.status.st_ino))
        return QStringLiteral("info is not a regular file");
    file = std::move(fd);
    size = qint64(status.st_size); // only what the buffer starts with: the read goes to the end
    return {};
}

/// Reads the open regular file `fd`, said to hold `size` bytes, into `content`, up to `bound`
/// bytes and one more: the buffer is sized by what the file holds, not by the bound. 0, or the
/// errno of a failed read.
int readUpTo(int fd, qint64 size, qint64 bound, QByteArray &content)
{
    content.resize(int(std::min(size, bound) + 1));
    qint64 filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled > bound)
                break; // one byte more than the bound is enough to tell
            content.resize(int(std::min<qint64>(bound + 1, 2 * filled)));
        }
        const ssize_t got = ::read(fd, content.data() + filled, size_t(content.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        filled += got;
    }
    content.truncate(int(filled));
    return 0;
}

/// Why the applications root listed no directory: 0 when it is missing or holds none an
/// application could be in, else the errno that kept it from being listed (EIO when a listing of
/// its own finds such a directory after all).
int whyTheRootListedNothing()
{
    const UniqueFd root(::open(kApplicationsRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    bool holdsADirectory = false;
    errno = 0;
    const bool listed = listEntries(root.get(), [&](const char *name, unsigned char) {
        struct stat status {
        };
        holdsADirectory = name[0] != '.' && ::fstatat(root.get(), name, &status, 0) == 0 &&
                          S_ISDIR(status.st_mode);
        return !holdsADirectory;
    });
    if (holdsADirectory)
        return EIO;
    return listed ? 0 : (errno != 0 ? errno : EIO);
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

QList<AppListing> listApplications(RecordKept kept, int *rootError)
{
    QList<AppListing> listings;
    if (rootError)
        *rootError = 0;
    // QDir's default sort, by name ignoring case, gives the catalogue its order.
    // The directory object caches a file information record per entry; only the names are kept.
    const QString rootPath = QString::fromLatin1(kApplicationsRoot);
    const QStringList names = QDir(rootPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (names.isEmpty()) {
        // The listing tells no failure: nothing listed must be looked at again.
        if (rootError)
            *rootError = whyTheRootListedNothing();
        return listings;
    }
    // The way to the root is looked at once, from "/"; a link there is followed, as the listing
    // follows it, and checked as it is.
    WayEnd root = followApplicationsRootWay();
    const Untrusted rootUntrusted = root.untrusted;
    if (root.fd.valid() && !S_ISDIR(root.status.st_mode))
        root.fd.reset();
    const UniqueFd &rootFd = root.fd;
    for (const QString &name : names) {
        UniqueFd info;
        qint64 infoSize = 0;
        AppListing listing;
        listing.name = name;
        if (!rootUntrusted.path.isEmpty()) {
            listing.untrusted = rootUntrusted;
            listing.problem = QStringLiteral("untrusted");
        } else if (!rootFd.valid()) {
            listing.problem = QStringLiteral("the applications root cannot be opened");
            listing.mayPass = true;
        } else {
            listing.problem = openRegularFile(info, infoSize, rootFd.get(), name, listing.untrusted,
                                              listing.mayPass);
        }
        QByteArray content;
        if (listing.problem.isEmpty()) {
            // Read up to the bound and one byte more: a huge (or sparse) info must not cost its
            // size in memory, nor keep every other application from being linked.
            if (const int error = readUpTo(info.get(), infoSize, kMaxInfoBytes, content)) {
                listing.problem = QStringLiteral("info cannot be read: ") +
                                  QString::fromLocal8Bit(std::strerror(error));
                listing.mayPass = true;
            } else if (content.size() > kMaxInfoBytes) {
                listing.problem =
                    QStringLiteral("its info is larger than %1 bytes").arg(kMaxInfoBytes);
                // A limit is no verdict on the application: an update in progress may pass it.
                listing.mayPass = true;
            }
        }
        if (listing.problem.isEmpty()) {
            const QJsonDocument document = QJsonDocument::fromJson(content);
            listing.hasRecord = true;
            // Parsed, a big info costs several times its size; the rest of it is never read.
            listing.record = kept == RecordKept::Whole ? document.object()
                                                       : partReadForLinking(document.object());
            if (!document.isObject())
                listing.problem = QStringLiteral("info is not a JSON object");
            listing.entriesDir = linkableEntriesDir(listing.record);
            if (listing.entriesDir.isEmpty() && listing.problem.isEmpty())
                listing.problem = QStringLiteral("no usable appid");
        }
        if (!listing.untrusted.path.isEmpty()) {
            listing.verdict = ListingVerdict::Untrusted;
        } else if (listing.problem.isEmpty()) {
            listing.verdict = ListingVerdict::Linkable;
            listing.ownsItsEntries = appIdentifier(listing.record) == name;
            listing.grantsAutostart = autostartPermitted(listing.record);
        } else {
            listing.entriesDir.clear(); // passed over: nothing of it is linked
        }
        listings.append(listing);
    }
    return listings;
}

AppCatalogue loadAppCatalogue()
{
    AppCatalogue catalogue;
    for (const AppListing &listing : listApplications(RecordKept::Whole))
        if (listing.hasRecord)
            catalogue.append(listing.record);
    return catalogue;
}
