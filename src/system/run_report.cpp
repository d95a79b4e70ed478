// What a run tells, as counts and events: each call names its event, adds to the row's counter
// and hands the row and the line's fields to the teller chosen when the report was made. What is
// said, and where, is the table's and the teller's; the report only sorts a call into its event,
// so no line is built here. An untrusted path is told once, however many rules or records meet it,
// and so is a package's link kept, which the sweep, the exposure and the clearing may each meet.
// A removed icon theme takes tens of thousands of links with it, and the journal drops a service's
// lines past 10,000 in 30 s, the warnings and the summary among them: so past the first hundred
// removals for one reason from one directory, the rest are counted, and told as one line before
// the summary. The report folds, not a teller, so the preview folds as the run does; a removal
// that failed is never folded.

#include "system/run_report.h"

#include "system/directories.h"

#include <cerrno>
#include <iterator>

namespace
{

/// What a removal for one reason is told as: gone, failed, and how many went from one directory
/// past those told one by one.
struct RemovalEvents {
    LinkRemoved why;    ///< the reason; a row's place in the table is its reason's value
    RunEvent gone;      ///< one that went
    RunEvent failed;    ///< one that could not go
    RunEvent goneBelow; ///< how many went from one directory, past those told
};

constexpr RemovalEvents kRemovalEvents[] = {
    {LinkRemoved::NoLongerAFile, RunEvent::StaleLinkRemoved, RunEvent::StaleLinkNotRemoved,
     RunEvent::StaleLinksRemovedBelow},
    {LinkRemoved::Untrusted, RunEvent::UntrustedLinkRemoved, RunEvent::UntrustedLinkNotRemoved,
     RunEvent::UntrustedLinksRemovedBelow},
    {LinkRemoved::AutostartNotGranted, RunEvent::AutostartLinkWithdrawn,
     RunEvent::AutostartLinkNotWithdrawn, RunEvent::AutostartWithdrawnBelow},
    {LinkRemoved::Dangling, RunEvent::DanglingLinkRemoved, RunEvent::DanglingLinkNotRemoved,
     RunEvent::DanglingLinksRemovedBelow},
    {LinkRemoved::NeededAsADirectory, RunEvent::DirectoryLinkGaveWay,
     RunEvent::DirectoryLinkNotRemoved, RunEvent::DirectoryLinksGaveWayBelow},
    {LinkRemoved::Unlinked, RunEvent::LinkUnlinked, RunEvent::LinkNotUnlinked,
     RunEvent::LinksUnlinkedBelow},
    {LinkRemoved::AliasNoLongerPlaced, RunEvent::AliasRemoved, RunEvent::AliasNotRemoved,
     RunEvent::AliasesRemovedBelow},
    {LinkRemoved::ApplicationGone, RunEvent::GoneApplicationsLinkRemoved,
     RunEvent::GoneApplicationsLinkNotRemoved, RunEvent::GoneApplicationsLinksRemovedBelow},
    {LinkRemoved::ApplicationPassedOver, RunEvent::PassedOverLinkRemoved,
     RunEvent::PassedOverLinkNotRemoved, RunEvent::PassedOverLinksRemovedBelow},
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

const RemovalEvents &removalEvents(LinkRemoved why)
{
    return kRemovalEvents[static_cast<std::size_t>(why)];
}

/// How many removals for one reason from one directory are told one by one.
constexpr int kRemovalsToldBelowADirectory = 100;

} // namespace

RunReport::RunReport(Teller &teller) : m_teller(teller) {}

const EventRow &RunReport::count(RunEvent event)
{
    const EventRow &row = eventRow(event);
    m_counts.add(row.tally, row.bearing);
    return row;
}

void RunReport::tell(RunEvent event, LineFields fields)
{
    m_teller.tell(count(event), fields);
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
    case LinkOutcome::KeptForPackage:
        if (!m_packaged.contains(linkPath)) {
            m_packaged.insert(linkPath);
            tell(RunEvent::PackagedPlaceKept, {linkPath, entryPath});
        }
        return;
    case LinkOutcome::Failed:
        if (blocker.isEmpty())
            tell(RunEvent::LinkFailed, {linkPath, entryPath, LineField::error(error)});
        else
            tell(RunEvent::LinkBlocked, {linkPath, entryPath, blocker});
        return;
    }
}

void RunReport::removed(LinkRemoved why, const QByteArray &path)
{
    const RunEvent gone = removalEvents(why).gone;
    const QByteArray directory = directoryOf(path);
    const int goneThere = ++m_removedBelow[static_cast<std::size_t>(why)][directory];
    if (goneThere <= kRemovalsToldBelowADirectory) {
        tell(gone, {path});
        return;
    }
    if (goneThere == kRemovalsToldBelowADirectory + 1)
        m_folded.emplace_back(why, directory);
    count(gone);
}

void RunReport::tellFoldedRemovals()
{
    for (const auto &[why, directory] : m_folded) {
        const QString inAll =
            QString::number(m_removedBelow[static_cast<std::size_t>(why)].value(directory));
        tell(removalEvents(why).goneBelow, {inAll, directory});
    }
    // Told once: what goes after this is told from the first again.
    m_folded.clear();
    for (auto &directories : m_removedBelow)
        directories.clear();
}

void RunReport::linkRemoval(LinkRemoved why, const QByteArray &path, const Removal &removal)
{
    switch (removal.end) {
    case RemovalEnd::Gone:
        removed(why, path);
        return;
    case RemovalEnd::Failed:
    case RemovalEnd::LeftoverInTheWay:
        // The clearing tries again what the sweep could not remove: one failure, told once.
        if (m_notRemoved.contains(path))
            return;
        m_notRemoved.insert(path);
        tell(removal.end == RemovalEnd::Failed ? removalEvents(why).failed
                                               : RunEvent::LinkRemovalHeldUp,
             {path, LineField::error(removal.error)});
        return;
    case RemovalEnd::NothingThere: // it went by itself
    case RemovalEnd::NotOurs:      // another entry took the place meanwhile, and stays
        return;
    }
}

void RunReport::packagedLinkKept(const QByteArray &path)
{
    tellOncePerPackagedPath(RunEvent::PackagedLinkKept, path);
}

void RunReport::aliasKeptForPackage(const QByteArray &path)
{
    tellOncePerPackagedPath(RunEvent::AliasKeptForPackage, path);
}

void RunReport::tellOncePerPackagedPath(RunEvent event, const QByteArray &path)
{
    if (m_packaged.contains(path))
        return;
    m_packaged.insert(path);
    tell(event, {path});
}

void RunReport::packagedLinkUntrusted(const QByteArray &path, const QString &package)
{
    // No package to name when dpkg cannot tell: the removal alone is told, and dpkg's failure.
    if (package.isEmpty())
        return;
    tell(RunEvent::PackagedLinkUntrusted, {path, package});
}

void RunReport::packagesUnknown(const QString &why)
{
    tell(RunEvent::PackagesUnknown, {why});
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

void RunReport::applicationsRootUnreadable(const QByteArray &root, int error)
{
    tell(RunEvent::ApplicationsRootUnreadable, {root, LineField::error(error)});
}

void RunReport::directoryNotListed(const QByteArray &directory, int error)
{
    tell(RunEvent::DirectoryNotListed, {directory, LineField::error(error)});
}

void RunReport::directoryNotEntered(const QByteArray &directory, int error)
{
    tell(RunEvent::DirectoryNotEntered, {directory, LineField::error(error)});
}

void RunReport::directoryLinkSkipped(const QByteArray &link, const char *why)
{
    const QString reason = QString::fromLatin1(why);
    tell(RunEvent::DirectoryLinkSkipped, {link, reason});
}

void RunReport::linkUnresolvable(const QByteArray &link)
{
    tell(RunEvent::LinkUnresolvable, {link});
}

void RunReport::aliasNotUnfolded(const QByteArray &place, int bound, bool inTheRun)
{
    const QString why =
        inTheRun ? QStringLiteral("this run has linked %1 paths one by one already").arg(bound)
                 : QStringLiteral("what it names holds more than %1 paths to link one by one")
                       .arg(bound);
    tell(RunEvent::AliasNotUnfolded, {place, why});
}

void RunReport::applicationPassedOver(const QString &appDir, const QString &reason)
{
    tell(RunEvent::ApplicationPassedOver, {appDir.toUtf8(), reason});
}

void RunReport::applicationLinked()
{
    tell(RunEvent::ApplicationLinked, {});
}

void RunReport::previewUnwritten(int error)
{
    tell(RunEvent::PreviewUnwritten, {LineField::error(error)});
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

void RunReport::refreshToolWrote(const QString &commandLine, const QByteArray &line)
{
    tell(RunEvent::RefreshToolWrote, {commandLine, line});
}

void RunReport::refreshLinesDropped(const QString &commandLine, int dropped)
{
    const QString number = QString::number(dropped);
    tell(RunEvent::RefreshLinesDropped, {commandLine, number});
}

void RunReport::refreshToolFailed(const QString &commandLine, const QString &how)
{
    tell(RunEvent::RefreshToolFailed, {commandLine, how});
}

void RunReport::lastRefreshComplained(int times)
{
    const QString told = counted(times, "time", "times");
    tell(RunEvent::LastRefreshComplained, {told});
}

void RunReport::summarize()
{
    tellFoldedRemovals(); // the run's removals are over by its summary
    m_teller.tellSummary(m_counts);
}
