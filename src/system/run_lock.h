#pragma once

#include "system/unique_fd.h"

#include <QByteArray>
#include <QList>

class RunReport;

/// A place noted before a staging name was made beside it.
struct NotedPlace {
    QByteArray root;     ///< the fixed directory it lies beneath
    QByteArray relative; ///< its path below that directory
};

/// The exclusive lock that real runs take turns on, held for the whole run, and the note of the
/// places where the run may leave a staging name if it is killed. Only root can open the file, so
/// no other user can hold a run up; while one exists, notePlace() writes to it.
class RunLock
{
public:
    /// Takes the lock at `path`, waiting for a run that holds it (and telling `report` so).
    /// Without one the run goes on unlocked: held() is false and why() tells the reason.
    RunLock(const QByteArray &path, RunReport &report);
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    /// True when the lock is held.
    bool held() const { return m_fd.valid(); }
    /// Why the lock could not be taken, when it is not held.
    const QByteArray &why() const { return m_why; }
    /// The places an earlier run noted and did not finish with.
    QList<NotedPlace> notedPlaces() const;
    /// Forgets every noted place but `places`, whose staging names are still there.
    void keepNotesOnly(const QList<NotedPlace> &places);

    /// Notes `relative` below `root` with the lock held by this process, if any, before a staging
    /// name is made there; a note that cannot be written costs only the clean-up after a kill.
    static void notePlace(const QByteArray &root, const QByteArray &relative);
    /// Ends the place noted last: its note is dropped once no staging name remains beside it, and
    /// kept for the next run otherwise.
    static void settleNote(bool stagingNameRemains);

private:
    UniqueFd m_fd;
    QByteArray m_why;
};

/// The places of the note records in `bytes`, each once, in the order first noted; a record cut
/// short at the end is dropped.
QList<NotedPlace> parseNoteRecords(const QByteArray &bytes);

/// The places noted in the lock file at `path` without taking the lock: what a dry run reads.
QList<NotedPlace> readNotedPlaces(const QByteArray &path);
