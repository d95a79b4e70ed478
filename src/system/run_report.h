#pragma once

// What a run decides and does, told to the operator and counted for the summary. The report only
// sorts and counts; the words are the table's (run_events.h) and where they go is the teller's,
// which costs a virtual call per event but leaves no question of mode to any phase.

#include "system/link_removed.h"
#include "system/link_swap.h"
#include "system/run_events.h"
#include "system/teller.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <utility>
#include <vector>

/// What became of one link place.
enum class LinkOutcome {
    Made,           ///< the place was empty and holds the link now
    AlreadyRight,   ///< the right link was there; nothing was written
    Replaced,       ///< a link or copy of this program's was replaced by the link
    Kept,           ///< something of someone else's is there and stays; the link is not made
    KeptForPackage, ///< a link that a package ships is there and stays; the link is not made
    Failed,         ///< the link could not be made; the error says why
};

/// What a run decides and does, counted for the summary and handed to a teller, which tells it
/// as the operator's log or as a preview's lines; the report never knows which.
class RunReport
{
public:
    /// A report telling `teller`, which must outlive it.
    explicit RunReport(Teller &teller);

    /// One link place decided; `error` is the errno for LinkOutcome::Failed, and `blocker` the
    /// symbolic link in the way when that is why. A place not linked is told with its reason.
    void linkPlace(LinkOutcome outcome, const QByteArray &entryPath, const QByteArray &linkPath,
                   int error, const QByteArray &blocker = {});
    /// The removal of a link of this program's at `path`, for `why`, as it ended: gone, or failed
    /// (a leftover under its staging name in the way, told as such; a path's failure only once);
    /// one that was not ours after all, or went by itself, is not told. Past the first hundred gone
    /// for one reason from one directory, each is only counted, and the summary is preceded by how
    /// many there were.
    void linkRemoval(LinkRemoved why, const QByteArray &path, const Removal &removal);
    /// Something a user other than root can change (`reason` says who), so nothing at or below
    /// it is linked; told and counted once per path.
    void untrusted(const QByteArray &path, const QString &reason);
    /// A link where one of this program's would go or be replaced, that a package ships: it
    /// stays; told once per path, however many phases meet it.
    void packagedLinkKept(const QByteArray &path);
    /// An alias of this program's that no application places, kept since dpkg lists a package's
    /// files through it (a package unpacked below it): told once per path.
    void aliasKeptForPackage(const QByteArray &path);
    /// A link that `package` ships, whose entry a user other than root can change: it goes. Not
    /// told without a package's name, which dpkg gives only when it can tell.
    void packagedLinkUntrusted(const QByteArray &path, const QString &package);
    /// dpkg could not tell what its packages ship (`why`), so nothing unmarked went but by trust.
    void packagesUnknown(const QString &why);
    /// What an interrupted run left that could not be cleared, with the errno.
    void leftoverNotCleared(const QByteArray &path, int error);
    /// Something under a staging name whose place is not known, that is not this program's own
    /// link: it stays, hidden, until someone looks.
    void leftoverKept(const QByteArray &path);
    /// An application directory whose record's appid names another directory.
    void appidNamesAnotherDirectory(const QString &appDir, const QString &identifier);
    /// A source tree that is not walked because it leads to `real`, into or above a target.
    void sourceRefused(const QByteArray &source, const QByteArray &real);
    /// What an interrupted run left under a staging name, cleared.
    void leftoverCleared(const QByteArray &path);
    /// An empty directory this program had made for its links, removed.
    void emptyDirectoryRemoved(const QByteArray &path);
    /// Such a directory that rmdir could not remove, with the errno.
    void emptyDirectoryNotRemoved(const QByteArray &path, int error);
    /// A swept directory whose find did not finish, and how it ended (`how`: "was killed at its
    /// limit of 30 s", say).
    void sweepUnfinished(const QByteArray &directory, const QString &how);
    /// A source directory the walk could not enter, with the errno: nothing below it is linked.
    void directoryNotEntered(const QByteArray &directory, int error);
    /// A link to a directory in a source that is not placed as an alias, and why.
    void directoryLinkSkipped(const QByteArray &link, const char *why);
    /// A link in a source that no reader can follow to its end: not linked.
    void linkUnresolvable(const QByteArray &link);
    /// A directory alias whose place is a directory, and what it names holds more than `bound`
    /// paths to link there one by one (or, `inTheRun`, more than this run may still link so):
    /// nothing is placed there.
    void aliasNotUnfolded(const QByteArray &place, int bound, bool inTheRun);
    /// A source directory whose listing failed part way, with the errno: what was linked below it
    /// stays.
    void directoryNotListed(const QByteArray &directory, int error);
    /// The applications root, which is there, could not be listed: every link into it stays.
    void applicationsRootUnreadable(const QByteArray &root, int error);
    /// An application directory whose entries are not linked, and why.
    void applicationPassedOver(const QString &appDir, const QString &reason);
    /// An application passed over because a user other than root can change `path`, its `info`
    /// or a directory or link on the way to it.
    void applicationUntrusted(const QByteArray &path, const QString &reason);
    /// An application whose entries the link plan was applied to.
    void applicationLinked();
    /// A preview's lines that could not all be written on standard output, with the errno.
    void previewUnwritten(int error);
    /// A refresh command line, which a dry run only names.
    void refreshCommand(const QString &commandLine);
    /// A real run that is not root's, and so cannot change the system directories.
    void notRunningAsRoot();
    /// Another run holds the lock at `path`; this one waits for it.
    void waitingForTheLock(const QByteArray &path);
    /// A real run going on without the lock at `path`, and why it could not be had.
    void runningWithoutTheLock(const QByteArray &path, const QString &why);
    /// The compiler's query `commandLine` cut short (`how`: "was ended by a signal", say), and
    /// `triplet`, the build's multiarch name, taken in its place.
    void hostTripletFallback(const QString &commandLine, const QString &how,
                             const QString &triplet);
    /// The end of a run that took every link away, told where the banner would be.
    void entriesUnlinked();
    /// A cache tool's `commandLine` not started because `running` still ran past its limit.
    void refreshNotStarted(const QString &commandLine, const QString &running);
    /// A cache tool's `commandLine` whose tool is not installed.
    void refreshToolMissing(const QString &commandLine);
    /// A cache tool's `commandLine` killed at its limit.
    void refreshKilled(const QString &commandLine);
    /// A `line` that the cache tool of `commandLine` wrote on its standard error.
    void refreshToolWrote(const QString &commandLine, const QByteArray &line);
    /// How many lines the cache tool of `commandLine` wrote past those kept and told.
    void refreshLinesDropped(const QString &commandLine, int dropped);
    /// The cache tool of `commandLine` ended with a failure, as `how` says ("ended with status
    /// 1", say).
    void refreshToolFailed(const QString &commandLine, const QString &how);
    /// The last real run's cache tools complained `times` times, which a dry run cannot hear.
    void lastRefreshComplained(int times);
    /// How many removals were only counted, per reason and directory, then the summary line, from
    /// the counts so far.
    void summarize();
    /// What was counted so far.
    const RunCounts &counts() const { return m_counts; }

private:
    /// Tells `event` of `path` unless a package's link or alias there was told already.
    void tellOncePerPackagedPath(RunEvent event, const QByteArray &path);
    /// Counts `event`; its row.
    const EventRow &count(RunEvent event);
    /// Counts `event` and hands its row and `fields` to the teller.
    void tell(RunEvent event, LineFields fields);
    /// A link of this program's at `path` gone for `why`: told, or past the hundred told below
    /// its directory, only counted.
    void removed(LinkRemoved why, const QByteArray &path);
    /// Tells, for each reason and directory past its hundred, how many went there in all.
    void tellFoldedRemovals();

    Teller &m_teller;
    RunCounts m_counts;
    QSet<QByteArray> m_untrusted;  // told already
    QSet<QByteArray> m_packaged;   // a package's links told kept already
    QSet<QByteArray> m_notRemoved; // links told not removed already
    // Removals gone so far, by reason and directory; and, in the order they passed the hundred,
    // the directories whose removals are no longer told one by one.
    std::array<QHash<QByteArray, int>, kLinkRemovedReasons> m_removedBelow;
    std::vector<std::pair<LinkRemoved, QByteArray>> m_folded;
};
