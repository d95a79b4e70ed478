// One lock for the whole run, in a file only root can open, instead of locks on the system
// directories: every user can open those, and so hold a root run up for as long as they like.
// The same file notes, before a replacement or a removal puts anything under a staging name, the
// place it happens at; a run killed in between leaves the note, and the next run clears the
// staging name. Once the step is over the note is cut off again, unless a staging name remains,
// so the file holds only what is outstanding, however many links a run withdraws: a write and a
// truncation per step, and nothing read back. /run is emptied at boot: what a kill followed by a
// reboot leaves, the clearing walk finds by its staging name.

#include "system/run_lock.h"

#include "system/directories.h"
#include "system/run_report.h"

#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

int g_noteFd = -1;      // the held lock's descriptor, for notePlace
off_t g_keptLength = 0; // the notes of places still outstanding end here

QList<NotedPlace> parseNotes(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::pread(fd, buffer, sizeof buffer, bytes.size())) > 0)
        bytes.append(buffer, static_cast<PathIndex>(got));
    return parseNoteRecords(bytes);
}

} // namespace

QList<NotedPlace> parseNoteRecords(const QByteArray &bytes)
{
    // Pairs of NUL-terminated fields; a pair cut short by a kill is dropped. Each place is kept
    // once, in the order first noted: a run that replaces and then withdraws notes it twice.
    QList<NotedPlace> places;
    QSet<QByteArray> seen;
    PathIndex at = 0;
    while (true) {
        const PathIndex rootEnd = bytes.indexOf('\0', at);
        const PathIndex relativeEnd = rootEnd < 0 ? -1 : bytes.indexOf('\0', rootEnd + 1);
        if (relativeEnd < 0)
            break;
        const PathIndex start = at;
        at = relativeEnd + 1;
        if (rootEnd == start || relativeEnd == rootEnd + 1)
            continue;
        const QByteArray record = bytes.mid(start, relativeEnd - start);
        if (seen.contains(record))
            continue;
        seen.insert(record);
        places.append(NotedPlace{bytes.mid(start, rootEnd - start),
                                 bytes.mid(rootEnd + 1, relativeEnd - rootEnd - 1)});
    }
    return places;
}

RunLock::RunLock(const QByteArray &path, RunReport &report)
{
    UniqueFd fd(::open(path.constData(),
                       O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        m_why = std::strerror(errno);
        return;
    }
    struct stat status {
    };
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0 ||
        (status.st_mode & 077) != 0) {
        m_why = "it is not a regular file of root's that only root may open";
        return;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            m_why = std::strerror(errno);
            return;
        }
        report.waitingForTheLock(path);
        int result;
        while ((result = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            m_why = std::strerror(errno);
            return;
        }
    }
    m_fd = std::move(fd);
    g_noteFd = m_fd.get();
    g_keptLength = status.st_size; // an earlier run's notes stay until they are settled
}

RunLock::~RunLock()
{
    if (g_noteFd == m_fd.get())
        g_noteFd = -1;
}

QList<NotedPlace> RunLock::notedPlaces() const
{
    return held() ? parseNotes(m_fd.get()) : QList<NotedPlace>();
}

void RunLock::keepNotesOnly(const QList<NotedPlace> &places)
{
    if (!held())
        return;
    (void)!::ftruncate(m_fd.get(), 0); // a note left costs a look at the next run, no more
    g_keptLength = 0;
    for (const NotedPlace &place : places) {
        notePlace(place.root, place.relative);
        settleNote(true);
    }
}

void RunLock::notePlace(const QByteArray &root, const QByteArray &relative)
{
    if (g_noteFd < 0)
        return;
    QByteArray record = root;
    record.append('\0').append(relative).append('\0');
    // One write, so that a kill leaves the record whole or not at all (short writes to a local
    // regular file do not happen short of a full disk, and a torn record is dropped when read).
    (void)!::write(g_noteFd, record.constData(), size_t(record.size()));
}

void RunLock::settleNote(bool stagingNameRemains)
{
    if (g_noteFd < 0)
        return;
    if (!stagingNameRemains) {
        (void)!::ftruncate(g_noteFd, g_keptLength); // a failure costs a look at the next run
        return;
    }
    struct stat status {
    };
    if (::fstat(g_noteFd, &status) == 0)
        g_keptLength = status.st_size;
}

QList<NotedPlace> readNotedPlaces(const QByteArray &path)
{
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {
    };
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return parseNotes(fd.get());
}
