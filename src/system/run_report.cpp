// What a run tells, as counts and events: each call names its event, adds to the row's counter
// and hands the row and the line's fields to the teller chosen when the report was made. What is
// said, and where, is the table's and the teller's; the report only sorts a call into its event,
// so no line is built here. An untrusted path is told once, however many rules or records meet it.

#include "system/run_report.h"

#include <cerrno>
#include <iterator>

namespace
{

/// What a removal for one reason is told as: gone, or failed.
struct RemovalEvents {
    LinkRemoved why; ///< the reason; a row's place in the table is its reason's value
    RunEvent gone;   ///< one that went
    RunEvent failed; ///< one that could not go
};

constexpr RemovalEvents kRemovalEvents[] = {
    {LinkRemoved::NoLongerAFile, RunEvent::StaleLinkRemoved, RunEvent::StaleLinkNotRemoved},
    {LinkRemoved::Untrusted, RunEvent::UntrustedLinkRemoved, RunEvent::UntrustedLinkNotRemoved},
    {LinkRemoved::AutostartNotGranted, RunEvent::AutostartLinkWithdrawn,
     RunEvent::AutostartLinkNotWithdrawn},
    {LinkRemoved::Dangling, RunEvent::DanglingLinkRemoved, RunEvent::DanglingLinkNotRemoved},
    {LinkRemoved::NeededAsADirectory, RunEvent::DirectoryLinkGaveWay,
     RunEvent::DirectoryLinkNotRemoved},
    {LinkRemoved::Unlinked, RunEvent::LinkUnlinked, RunEvent::LinkNotUnlinked},
};

constexpr bool eachReasonInItsPlace()
{
    for (std::size_t i = 0; i < kLinkRemovedReasons; ++i)
        if (static_cast<std::size_t>(kRemovalEvents[i].why) != i)
            return false;
    return true;
}

static_assert(std::size(kRemovalEvents) == kLinkRemovedReasons, "one row per reason");
static_assert(eachReasonInItsPlace(), "the rows in the order of the reasons");

} // namespace

RunReport::RunReport(Teller &teller) : m_teller(teller) {}

void RunReport::tell(RunEvent event, LineFields fields)
{
    const EventRow &row = eventRow(event);
    m_counts.add(row.tally, row.bearing);
    m_teller.tell(row, fields);
}

void RunReport::linkPlace(LinkOutcome outcome, const QByteArray &entryPath,
                          const QByteArray &linkPath, int error, const QByteArray &blocker)
{
    switch (outcome) {
    case LinkOutcome::Made:
        tell(RunEvent::LinkMade, {linkPath, entryPath});
        return;
    case LinkOutcome::AlreadyRight:
        tell(RunEvent::LinkAlreadyRight, {linkPath, entryPath});
        return;
    case LinkOutcome::Replaced:
        tell(RunEvent::LinkReplaced, {linkPath, entryPath});
        return;
    case LinkOutcome::Kept:
        tell(RunEvent::LinkKept, {linkPath, entryPath});
        return;
    case LinkOutcome::Failed:
        if (blocker.isEmpty())
            tell(RunEvent::LinkFailed, {linkPath, entryPath, LineField::error(error)});
        else
            tell(RunEvent::LinkBlocked, {linkPath, entryPath, blocker});
        return;
    }
}

void RunReport::linkRemoval(LinkRemoved why, const QByteArray &path, const Removal &removal)
{
    const RemovalEvents &events = kRemovalEvents[static_cast<std::size_t>(why)];
    switch (removal.end) {
    case RemovalEnd::Gone:
        tell(events.gone, {path});
        return;
    case RemovalEnd::Failed:
        tell(events.failed, {path, LineField::error(removal.error)});
        return;
    case RemovalEnd::LeftoverInTheWay:
        tell(RunEvent::LinkRemovalHeldUp, {path, LineField::error(removal.error)});
        return;
    case RemovalEnd::NothingThere: // it went by itself
    case RemovalEnd::NotOurs:      // another entry took the place meanwhile, and stays
        return;
    }
}

void RunReport::leftoverNotCleared(const QByteArray &path, int error)
{
    tell(RunEvent::LeftoverNotCleared, {path, LineField::error(error)});
}

void RunReport::leftoverKept(const QByteArray &path)
{
    tell(RunEvent::LeftoverKept, {path});
}

void RunReport::appidNamesAnotherDirectory(const QString &appDir, const QString &identifier)
{
    tell(RunEvent::AppidNamesAnotherDirectory, {appDir.toUtf8(), identifier.toUtf8()});
}

void RunReport::danglingLink(const QByteArray &path)
{
    tell(RunEvent::DanglingLinkRemoved, {path});
}

void RunReport::emptyDirectoryRemoved(const QByteArray &path)
{
    tell(RunEvent::EmptyDirectoryRemoved, {path});
}

void RunReport::emptyDirectoryNotRemoved(const QByteArray &path, int error)
{
    tell(RunEvent::EmptyDirectoryNotRemoved, {path, LineField::error(error)});
}

void RunReport::untrusted(const QByteArray &path, const QString &reason)
{
    if (m_untrusted.contains(path))
        return; // one line for a directory that two rules or two records meet
    m_untrusted.insert(path);
    tell(RunEvent::Untrusted, {path, reason});
}

void RunReport::applicationUntrusted(const QByteArray &path, const QString &reason)
{
    tell(RunEvent::ApplicationUntrusted, {path, reason});
    untrusted(path, reason);
}

void RunReport::sourceRefused(const QByteArray &source, const QByteArray &real)
{
    tell(RunEvent::SourceRefused, {source, real});
}

void RunReport::leftoverCleared(const QByteArray &path)
{
    tell(RunEvent::LeftoverCleared, {path});
}

void RunReport::sweepUnfinished(const QByteArray &directory, const QString &how)
{
    tell(RunEvent::SweepUnfinished, {directory, how});
}

void RunReport::directoryNotEntered(const QByteArray &directory, int error)
{
    tell(RunEvent::DirectoryNotEntered, {directory, LineField::error(error)});
}

void RunReport::applicationPassedOver(const QString &appDir, const QString &reason)
{
    tell(RunEvent::ApplicationPassedOver, {appDir.toUtf8(), reason});
}

void RunReport::applicationLinked()
{
    tell(RunEvent::ApplicationLinked, {});
}

void RunReport::refreshCommand(const QString &commandLine)
{
    tell(RunEvent::RefreshCommand, {commandLine});
}

void RunReport::notRunningAsRoot()
{
    tell(RunEvent::NotRunningAsRoot, {});
}

void RunReport::waitingForTheLock(const QByteArray &path)
{
    tell(RunEvent::WaitingForTheLock, {path});
}

void RunReport::runningWithoutTheLock(const QByteArray &path, const QString &why)
{
    tell(RunEvent::RunningWithoutTheLock, {path, why});
}

void RunReport::hostTripletFallback(const QString &commandLine, const QString &how,
                                    const QString &triplet)
{
    tell(RunEvent::HostTripletFallback, {commandLine, how, triplet});
}

void RunReport::entriesUnlinked()
{
    tell(RunEvent::EntriesUnlinked, {});
}

void RunReport::refreshNotStarted(const QString &commandLine, const QString &running)
{
    tell(RunEvent::RefreshNotStarted, {commandLine, running});
}

void RunReport::refreshToolMissing(const QString &commandLine)
{
    tell(RunEvent::RefreshToolMissing, {commandLine});
}

void RunReport::refreshKilled(const QString &commandLine)
{
    tell(RunEvent::RefreshKilled, {commandLine});
}

void RunReport::summarize() const
{
    m_teller.tellSummary(m_counts);
}
