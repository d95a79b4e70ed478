// Every event a run tells, through both tellers: each call of the report tells its own event, and
// tells it once; the operator's log and a preview's lines read as they always have; and both
// summaries count alike. No root and no sandbox: nothing here but text is written.

#include "effects/tellers.h"
#include "message_capture.h"
#include "system/run_report.h"

#include <QFile>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

/// Calls of a report, as one step of a test.
using ReportCalls = std::function<void(RunReport &)>;
// Registers the type with Qt's meta-type system, which QTest::addColumn and QFETCH need to carry a
// ReportCalls through a data table; linesReadAsBefore and bearingsTellAMonitor take their steps
// that way. The macro has to stand at global scope, hence before the unnamed namespace opens.
Q_DECLARE_METATYPE(ReportCalls)

namespace
{

/// Standard output, diverted into a temporary file while it lives.
class OutputCapture
{
public:
    // tmpfile gives a stream on a file that disappears once it is closed, so a test leaves nothing
    // behind. After the constructor two descriptors lead to that file, the stream's own and
    // standard output, and both share one file offset.
    OutputCapture() : m_file(std::tmpfile())
    {
        // Text already in stdio's buffer belongs to whoever wrote it before the capture. Without
        // this flush it would come out after the switch and show up as the first captured lines.
        std::fflush(stdout);
        // The duplicate is the sole way back to the real standard output once dup2 has replaced
        // it, so it has to be taken first.
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    // Covers the case that lines() was not called, for instance when a step throws. After lines()
    // the restore does nothing and what remains is closing the file.
    ~OutputCapture()
    {
        // Has to come before the file is closed: until then standard output still leads to the
        // temporary file, and later output of the test program would go there unseen.
        restore();
        // Closes the stream's descriptor for the first time: the QFile in lines() borrows it and,
        // opened without a handle flag, does not close it.
        std::fclose(m_file);
    }
    // A copy would hold the same stream and the same saved descriptor, and the second destructor
    // would close both again.
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    /// The lines written until now; standard output is given back.
    QStringList lines()
    {
        // Restoring first also flushes stdio, so text a teller has printed but not yet flushed is
        // in the file before it is read back.
        restore();
        QFile written;
        // The borrowed descriptor stands at the end of what was written, since it shares its
        // offset with the diverted output; without the seek nothing would be read. A failure comes
        // back as a line of its own, so a comparison with an empty list fails instead of passing
        // for silence.
        if (!written.open(::fileno(m_file), QIODevice::ReadOnly) || !written.seek(0))
            return {QStringLiteral("<standard output not read back>")};
        // The last line's newline is cut off before the split, as it would otherwise add an empty
        // entry: "a\nb\n" becomes "a\nb" and then two lines. Just one newline goes, so an empty
        // line written at the end still shows.
        QString text = QString::fromUtf8(written.readAll());
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        // Splitting an empty string yields a list with one empty string, which would not compare
        // equal to the empty list the tests expect of a silent teller.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

private:
    // Gives standard output back at most once: lines() calls it, and the destructor calls it
    // again.
    void restore()
    {
        // A negative value marks the output as already given back. Without this check the second
        // call would work on a descriptor that is closed, and whose number may by then belong to
        // another file.
        if (m_saved < 0)
            return;
        // The buffered text has to leave while descriptor 1 still leads to the file. Flushed after
        // the dup2, it would land on the real standard output and be missing from the lines.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // Records that the saved descriptor is used up, which turns later calls into no-ops.
        m_saved = -1;
    }

    // Owned here: opened in the constructor, closed in the destructor, and lent to the QFile in
    // lines().
    std::FILE *m_file;
    // Descriptor of the real standard output while the capture is on, -1 once it has been given
    // back.
    int m_saved;
};

/// What a report wrote: its standard output, and its log with each line after its level.
struct Told {
    // One entry per line, without line ends; an empty list means that nothing was written.
    QStringList output;
    // A log line here is the level's name, a space and the message, as in "warning entrylinker:
    // not running as root: ...". The level is thereby part of what a plain string comparison
    // checks.
    QStringList log;
};

// Gives the word that toldBy puts before a log line. Critical and fatal messages share "other",
// which no expected line begins with, so a message at such a level makes a comparison fail.
QString levelName(QtMsgType level)
{
    switch (level) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    default:
        return QStringLiteral("other");
    }
}

/// What `write` makes `report` write.
Told toldBy(RunReport &report, const ReportCalls &write)
{
    // Stands before the report is called, so that what the call logs is caught; both captures last
    // until the function returns, and the next toldBy starts with new ones.
    const MessageCapture messages;
    // Declared after the message capture and therefore destroyed before it. The file behind it
    // exists for this one call, so the lines of two steps cannot mix.
    OutputCapture output;
    write(report);
    // Reading the lines gives standard output back at once, before the log is put together below.
    Told told{output.lines(), {}};
    // Kept in a named list because the iterator below walks it while the lines are visited; an
    // iterator into a temporary would dangle.
    const QList<QtMsgType> levels = messages.levels();
    // Levels and lines are walked side by side, the nth level belonging to the nth line. The two
    // lists must have the same length and order, as the iterator is advanced without a check
    // against the end.
    auto level = levels.begin();
    for (const QString &line : messages.lines())
        told.log.append(levelName(*level++) + QLatin1Char(' ') + line);
    return told;
}

/// The teller that only notes which events it is told.
class EventsSeen : public Teller
{
public:
    // Notes the event and drops the fields, so tests with this teller check which events come and
    // in what order, independently of wording. A fold's event arrives here too, during
    // summarize().
    void tell(const EventRow &row, LineFields) override { events.push_back(row.event); }
    void tellSummary(const RunCounts &) override {}

    // In the order told, repeats included; the tests compare it whole, so one event too many, too
    // few or out of order fails.
    std::vector<RunEvent> events;
};

// These paths are used by the calls and in part spelled out again in expected lines, such as
// "/usr/share/applications/viewer.desktop" and "/run/entrylinker.lock" in linesReadAsBefore_data.
// Changing one here means changing those texts as well.
const QByteArray kEntry("/opt/apps/viewer/entries/applications/viewer.desktop");
const QByteArray kPlace("/usr/share/applications/viewer.desktop");
const QByteArray kStaging("/usr/share/applications/.entrylinker-0123abcd.new");
const QByteArray kLock("/run/entrylinker.lock");
// The directory whose removals are folded. It goes into expected texts that are later filled in
// with QString::arg, so it must not contain a percent sign followed by a digit.
const QByteArray kThemeDir("/usr/share/icons/theme/48x48/apps");

/// The link `number` below `directory`.
QByteArray linkBelow(const QByteArray &directory, int number)
{
    // For example, 7 below kThemeDir gives "/usr/share/icons/theme/48x48/apps/icon7.png".
    // Different numbers give different paths in the same directory, which is what folding needs to
    // see.
    return directory + "/icon" + QByteArray::number(number) + ".png";
}

/// A removal of the link at a path that goes, for one reason.
using RemovalCall = std::function<void(RunReport &, const QByteArray &)>;

/// For each reason, a link removed for it, and the events it tells one by one and past the
/// hundred below one directory.
struct FoldedRemoval {
    // Becomes part of the row's tag together with the number of removals, as in "dangling, 101".
    const char *name;
    // Told for each of the first hundred links that go from one directory for this reason.
    RunEvent gone;
    // Told once, at the summary, when more than a hundred went; it stands for the removals that
    // were not told one by one.
    RunEvent goneBelow;
    // Must remove exactly the link it is handed and end in RemovalEnd::Gone, since the expected
    // events and lines are worked out from the number of calls alone.
    RemovalCall remove;
};

// The table is built on the first call and then stays, so references into it, such as the one
// removalsPastAHundredBelowADirectoryFold holds, remain good. Its order is a contract with the
// lines array in that test's data function, which is matched to it by position.
const std::vector<FoldedRemoval> &everyFoldedRemoval()
{
    using E = RunEvent;
    using W = LinkRemoved;
    // Builds the removal for one reason. The reason is captured by value because the returned
    // function is called long after this parameter is gone; the report and the path are supplied
    // at that later call.
    const auto gone = [](W why) {
        return [why](RunReport &r, const QByteArray &path) {
            r.linkRemoval(why, path, {RemovalEnd::Gone});
        };
    };
    static const std::vector<FoldedRemoval> removals = {
        {"no longer a file", E::StaleLinkRemoved, E::StaleLinksRemovedBelow,
         gone(W::NoLongerAFile)},
        {"untrusted", E::UntrustedLinkRemoved, E::UntrustedLinksRemovedBelow, gone(W::Untrusted)},
        {"autostart not granted", E::AutostartLinkWithdrawn, E::AutostartWithdrawnBelow,
         gone(W::AutostartNotGranted)},
        {"dangling", E::DanglingLinkRemoved, E::DanglingLinksRemovedBelow, gone(W::Dangling)},
        {"swept", E::DanglingLinkRemoved, E::DanglingLinksRemovedBelow,
         [](RunReport &r, const QByteArray &path) {
             r.linkRemoval(LinkRemoved::Dangling, path, {RemovalEnd::Gone});
         }},
        {"needed as a directory", E::DirectoryLinkGaveWay, E::DirectoryLinksGaveWayBelow,
         gone(W::NeededAsADirectory)},
        {"unlinked", E::LinkUnlinked, E::LinksUnlinkedBelow, gone(W::Unlinked)},
        {"alias no longer placed", E::AliasRemoved, E::AliasesRemovedBelow,
         gone(W::AliasNoLongerPlaced)},
        {"application gone", E::GoneApplicationsLinkRemoved, E::GoneApplicationsLinksRemovedBelow,
         gone(W::ApplicationGone)},
        {"application passed over", E::PassedOverLinkRemoved, E::PassedOverLinksRemovedBelow,
         gone(W::ApplicationPassedOver)},
    };
    return removals;
}

/// One call of the report, and the events it tells.
struct Call {
    // Used as the tag of the call's row in eachCallTellsItsEventOnce, so it should tell this call
    // apart from the others when a row fails.
    const char *name;
    // The exact sequence expected from one call on a new report; empty for a call that must stay
    // silent in both tellers and leave the summary as it was.
    std::vector<RunEvent> events;
    // Run many times over, by different reports and tellers, so it must depend on nothing but the
    // report it is given.
    ReportCalls run;
};

/// A call for every event, and the calls that tell nothing.
const std::vector<Call> &everyCall()
{
    using E = RunEvent;
    using O = LinkOutcome;
    using W = LinkRemoved;
    // Three tests live off this table: everyEventHasACall reads it for completeness,
    // eachCallTellsItsEventOnce runs its entries one by one, and summariesCountAlike runs it
    // whole. A new entry that is counted in the summary therefore also changes the numbers
    // expected in summariesCountAlike_data.
    static const std::vector<Call> calls = {
        {"link made", {E::LinkMade}, [](RunReport &r) { r.linkPlace(O::Made, kEntry, kPlace, 0); }},
        {"link replaced",
         {E::LinkReplaced},
         [](RunReport &r) { r.linkPlace(O::Replaced, kEntry, kPlace, 0); }},
        {"link already right",
         {E::LinkAlreadyRight},
         [](RunReport &r) { r.linkPlace(O::AlreadyRight, kEntry, kPlace, 0); }},
        {"link kept", {E::LinkKept}, [](RunReport &r) { r.linkPlace(O::Kept, kEntry, kPlace, 0); }},
        {"link failed",
         {E::LinkFailed},
         [](RunReport &r) { r.linkPlace(O::Failed, kEntry, kPlace, EACCES); }},
        {"link blocked",
         {E::LinkBlocked},
         [](RunReport &r) {
             // Naming the path that is in the way turns the same Failed outcome into LinkBlocked
             // instead of LinkFailed. The summary does not separate the two: this call and the one
             // before it make up its "2 failed".
             r.linkPlace(O::Failed, kEntry, kPlace, ENOTDIR, "/usr/share/applications");
         }},
        {"stale link removed",
         {E::StaleLinkRemoved},
         [](RunReport &r) { r.linkRemoval(W::NoLongerAFile, kPlace, {RemovalEnd::Gone}); }},
        {"untrusted link removed",
         {E::UntrustedLinkRemoved},
         [](RunReport &r) { r.linkRemoval(W::Untrusted, kPlace, {RemovalEnd::Gone}); }},
        {"stale link not removed",
         {E::StaleLinkNotRemoved},
         [](RunReport &r) {
             // The ending picks the event, here the failure of a stale link's removal, and the
             // error number goes along with it. Such a failure is not among the "other links
             // removed" of the summary.
             r.linkRemoval(W::NoLongerAFile, kPlace, {RemovalEnd::Failed, EROFS});
         }},
        {"untrusted link not removed",
         {E::UntrustedLinkNotRemoved},
         [](RunReport &r) {
             r.linkRemoval(W::Untrusted, kPlace, {RemovalEnd::Failed, EROFS});
         }},
        {"stale link gone meanwhile",
         {},
         [](RunReport &r) { r.linkRemoval(W::NoLongerAFile, kPlace, {RemovalEnd::NothingThere}); }},
        {"link removal held up by a leftover",
         {E::LinkRemovalHeldUp},
         [](RunReport &r) {
             // What blocks the removal matters here, not why the link should go: whatever the
             // reason, this ending is told as LinkRemovalHeldUp.
             // foldsKeepDirectoriesReasonsAndFailuresApart counts its lines.
             r.linkRemoval(W::Untrusted, kPlace, {RemovalEnd::LeftoverInTheWay, EPERM});
         }},
        {"untrusted",
         {E::Untrusted},
         [](RunReport &r) {
             // This path differs from the one in the "application untrusted" call. That is why the
             // summary of one round speaks of 2 untrusted: a path is counted once, and there are
             // two of them.
             r.untrusted("/opt/apps/viewer/entries/icons", QStringLiteral("group"));
         }},
        {"leftover cleared",
         {E::LeftoverCleared},
         [](RunReport &r) { r.leftoverCleared(kStaging); }},
        {"leftover kept", {E::LeftoverKept}, [](RunReport &r) { r.leftoverKept(kStaging); }},
        {"leftover not cleared",
         {E::LeftoverNotCleared},
         [](RunReport &r) { r.leftoverNotCleared(kStaging, EROFS); }},
        {"appid names another directory",
         {E::AppidNamesAnotherDirectory},
         [](RunReport &r) {
             r.appidNamesAnotherDirectory(QStringLiteral("/opt/apps/viewer"),
                                          QStringLiteral("editor"));
         }},
        {"source refused",
         {E::SourceRefused},
         [](RunReport &r) { r.sourceRefused("/opt/apps/viewer/entries/icons", "/usr/share"); }},
        {"dangling link swept",
         {E::DanglingLinkRemoved},
         [](RunReport &r) {
             // This call and the next removal use different paths but the same reason and ending.
             // Both are told as DanglingLinkRemoved, and together they are the "2 dangling links
             // swept" of one round.
             r.linkRemoval(LinkRemoved::Dangling, "/usr/share/icons/gone.png", {RemovalEnd::Gone});
         }},
        {"own dangling link removed",
         {E::DanglingLinkRemoved},
         [](RunReport &r) {
             r.linkRemoval(W::Dangling, "/usr/share/fcitx5/gone.conf", {RemovalEnd::Gone});
         }},
        {"own dangling link not removed",
         {E::DanglingLinkNotRemoved},
         [](RunReport &r) {
             r.linkRemoval(W::Dangling, "/usr/share/fcitx5/gone.conf", {RemovalEnd::Failed, EIO});
         }},
        {"empty directory removed",
         {E::EmptyDirectoryRemoved},
         [](RunReport &r) { r.emptyDirectoryRemoved("/usr/share/help/viewer"); }},
        {"empty directory not removed",
         {E::EmptyDirectoryNotRemoved},
         [](RunReport &r) { r.emptyDirectoryNotRemoved("/usr/share/help/viewer", EIO); }},
        {"autostart link withdrawn",
         {E::AutostartLinkWithdrawn},
         [](RunReport &r) {
             r.linkRemoval(W::AutostartNotGranted, "/etc/xdg/autostart/viewer.desktop",
                           {RemovalEnd::Gone});
         }},
        {"autostart link not withdrawn",
         {E::AutostartLinkNotWithdrawn},
         [](RunReport &r) {
             r.linkRemoval(W::AutostartNotGranted, "/etc/xdg/autostart/viewer.desktop",
                           {RemovalEnd::Failed, EROFS});
         }},
        {"autostart place taken meanwhile",
         {},
         [](RunReport &r) {
             // A place that turns out not to be ours ends without an event, like the stale link
             // above that was gone already: nothing was changed and nothing failed, so there is
             // nothing to tell or count.
             r.linkRemoval(W::AutostartNotGranted, "/etc/xdg/autostart/viewer.desktop",
                           {RemovalEnd::NotOurs});
         }},
        {"directory link gave way",
         {E::DirectoryLinkGaveWay},
         [](RunReport &r) { r.linkRemoval(W::NeededAsADirectory, kPlace, {RemovalEnd::Gone}); }},
        {"directory link not removed",
         {E::DirectoryLinkNotRemoved},
         [](RunReport &r) {
             r.linkRemoval(W::NeededAsADirectory, kPlace, {RemovalEnd::Failed, EROFS});
         }},
        {"link unlinked",
         {E::LinkUnlinked},
         [](RunReport &r) { r.linkRemoval(W::Unlinked, kPlace, {RemovalEnd::Gone}); }},
        {"link not unlinked",
         {E::LinkNotUnlinked},
         [](RunReport &r) {
             r.linkRemoval(W::Unlinked, kPlace, {RemovalEnd::Failed, EIO});
         }},
        {"alias no longer placed removed",
         {E::AliasRemoved},
         [](RunReport &r) { r.linkRemoval(W::AliasNoLongerPlaced, kPlace, {RemovalEnd::Gone}); }},
        {"alias no longer placed not removed",
         {E::AliasNotRemoved},
         [](RunReport &r) {
             r.linkRemoval(W::AliasNoLongerPlaced, kPlace, {RemovalEnd::Failed, EIO});
         }},
        {"link of a gone application removed",
         {E::GoneApplicationsLinkRemoved},
         [](RunReport &r) { r.linkRemoval(W::ApplicationGone, kPlace, {RemovalEnd::Gone}); }},
        {"link of a gone application not removed",
         {E::GoneApplicationsLinkNotRemoved},
         [](RunReport &r) {
             r.linkRemoval(W::ApplicationGone, kPlace, {RemovalEnd::Failed, EIO});
         }},
        {"link of an application passed over removed",
         {E::PassedOverLinkRemoved},
         [](RunReport &r) { r.linkRemoval(W::ApplicationPassedOver, kPlace, {RemovalEnd::Gone}); }},
        {"link of an application passed over not removed",
         {E::PassedOverLinkNotRemoved},
         [](RunReport &r) {
             r.linkRemoval(W::ApplicationPassedOver, kPlace, {RemovalEnd::Failed, EIO});
         }},
        {"a package's place kept",
         {E::PackagedPlaceKept},
         [](RunReport &r) { r.linkPlace(LinkOutcome::KeptForPackage, kEntry, kPlace, 0); }},
        {"an alias kept for a package",
         {E::AliasKeptForPackage},
         [](RunReport &r) { r.aliasKeptForPackage(kPlace); }},
        {"a package's link kept",
         {E::PackagedLinkKept},
         [](RunReport &r) { r.packagedLinkKept(kPlace); }},
        {"a package's link untrusted",
         {E::PackagedLinkUntrusted},
         [](RunReport &r) { r.packagedLinkUntrusted(kPlace, QStringLiteral("vendor-apps")); }},
        {"packages unknown",
         {E::PackagesUnknown},
         [](RunReport &r) { r.packagesUnknown(QStringLiteral("dpkg-query ended with 2")); }},
        {"sweep unfinished",
         {E::SweepUnfinished},
         [](RunReport &r) {
             r.sweepUnfinished("/usr/share/icons",
                               QStringLiteral("was killed at its limit of 30 s"));
         }},
        {"directory not entered",
         {E::DirectoryNotEntered},
         [](RunReport &r) { r.directoryNotEntered("/opt/apps/viewer/entries/icons/x", EACCES); }},
        {"directory link skipped",
         {E::DirectoryLinkSkipped},
         [](RunReport &r) {
             r.directoryLinkSkipped("/opt/apps/viewer/entries/icons/t/abs", "it is absolute");
         }},
        {"link unresolvable",
         {E::LinkUnresolvable},
         [](RunReport &r) { r.linkUnresolvable("/opt/apps/viewer/entries/icons/t/c0"); }},
        {"alias not unfolded",
         {E::AliasNotUnfolded},
         [](RunReport &r) { r.aliasNotUnfolded("/usr/share/icons/t/16x16@2x", 100000, false); }},
        {"aliases unfolded enough",
         {E::AliasNotUnfolded},
         [](RunReport &r) { r.aliasNotUnfolded("/usr/share/icons/t/16x16@2x", 1000000, true); }},
        {"applications root unreadable",
         {E::ApplicationsRootUnreadable},
         [](RunReport &r) { r.applicationsRootUnreadable("/opt/apps", EMFILE); }},
        {"directory not listed",
         {E::DirectoryNotListed},
         [](RunReport &r) { r.directoryNotListed("/opt/apps/viewer/entries/icons/x", EIO); }},
        {"application passed over",
         {E::ApplicationPassedOver},
         [](RunReport &r) {
             r.applicationPassedOver(QStringLiteral("/opt/apps/broken"), QStringLiteral("no info"));
         }},
        {"application untrusted",
         {E::ApplicationUntrusted, E::Untrusted},
         [](RunReport &r) {
             // The one entry with two events: the application is passed over, and its directory is
             // an untrusted path. The order is part of the expectation. The call counts towards
             // both "passed over" and "untrusted" in the summary.
             r.applicationUntrusted("/opt/apps/shared", QStringLiteral("others"));
         }},
        {"application linked", {E::ApplicationLinked}, [](RunReport &r) { r.applicationLinked(); }},
        {"preview unwritten",
         {E::PreviewUnwritten},
         [](RunReport &r) { r.previewUnwritten(ENOSPC); }},
        {"not running as root", {E::NotRunningAsRoot}, [](RunReport &r) { r.notRunningAsRoot(); }},
        {"waiting for the lock",
         {E::WaitingForTheLock},
         [](RunReport &r) { r.waitingForTheLock(kLock); }},
        {"running without the lock",
         {E::RunningWithoutTheLock},
         [](RunReport &r) {
             r.runningWithoutTheLock(kLock, QStringLiteral("Read-only file system"));
         }},
        {"host triplet taken from the build",
         {E::HostTripletFallback},
         [](RunReport &r) {
             r.hostTripletFallback(QStringLiteral("gcc -dumpmachine"),
                                   QStringLiteral("was killed at its limit of 30 s"),
                                   QStringLiteral("x86_64-linux-gnu"));
         }},
        {"entries unlinked", {E::EntriesUnlinked}, [](RunReport &r) { r.entriesUnlinked(); }},
        {"refresh not started",
         {E::RefreshNotStarted},
         [](RunReport &r) {
             r.refreshNotStarted(
                 QStringLiteral("update-icon-caches /usr/share/icons/*"),
                 QStringLiteral("glib-compile-schemas /usr/share/glib-2.0/schemas/"));
         }},
        {"refresh tool missing",
         {E::RefreshToolMissing},
         [](RunReport &r) { r.refreshToolMissing(QStringLiteral("update-desktop-database -q")); }},
        {"refresh killed",
         {E::RefreshKilled},
         [](RunReport &r) {
             r.refreshKilled(QStringLiteral("update-mime-database -V /usr/share/mime"));
         }},
        {"refresh tool wrote",
         {E::RefreshToolWrote},
         [](RunReport &r) {
             r.refreshToolWrote(QStringLiteral("glib-compile-schemas /usr/share/glib-2.0/schemas/"),
                                "bad.gschema.xml: This entire file has been ignored");
         }},
        {"refresh lines dropped",
         {E::RefreshLinesDropped},
         [](RunReport &r) {
             r.refreshLinesDropped(QStringLiteral("update-mime-database -V /usr/share/mime"), 150);
         }},
        {"refresh tool failed",
         {E::RefreshToolFailed},
         [](RunReport &r) {
             r.refreshToolFailed(QStringLiteral("update-desktop-database -q"),
                                 QStringLiteral("ended with status 1"));
         }},
        {"last refresh complained",
         {E::LastRefreshComplained},
         [](RunReport &r) { r.lastRefreshComplained(3); }},
        {"refresh command",
         {E::RefreshCommand},
         [](RunReport &r) { r.refreshCommand(QStringLiteral("update-desktop-database -q")); }},
    };
    return calls;
}

/// What `write` makes a report write through a new `TellerType`, and then its summary.
template <typename TellerType> QPair<Told, Told> toldThrough(const ReportCalls &write)
{
    // A new teller and a new report for every use, since a report remembers counts and which paths
    // it has told; sharing one would let an earlier step silence a later one. The teller is
    // declared first and so outlives the report built on it.
    TellerType teller;
    RunReport report(teller);
    // Taken in a statement of its own, so the step has surely run before the summary is asked for.
    // The caller gets the two apart: first what the calls wrote, second what summarize() wrote,
    // folds included.
    const Told told = toldBy(report, write);
    return {told, toldBy(report, [](RunReport &r) { r.summarize(); })};
}

} // namespace

// QtTest runs the private slots in order, and for a slot with a partner ending in _data it first
// calls the partner and then the slot once for each row. Expectations stand in the _data slots and
// the checks in the others. No slot hands state to the next, as the tables they share are
// constant.
class RunEventsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test, so the rule holds for all of them. Without debug output the
    // "debug link failed" lines expected in linesReadAsBefore could be missing on a system that
    // turns them off.
    void initTestCase()
    {
        // Whatever a system's own rules say: the debug lines are checked too.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    }

    // Guards the tables, not the report: it collects the events they claim and demands that no
    // event is left out. That the calls really tell what they claim is checked by
    // eachCallTellsItsEventOnce and the folding test. A newly added event fails here until a table
    // covers it.
    void everyEventHasACall()
    {
        // One flag for each event, all false at first. The events' values serve as indexes, so
        // they have to run from 0 to kRunEvents - 1; at() throws for a value beyond that instead
        // of writing past the end.
        std::vector<bool> called(kRunEvents);
        for (const Call &call : everyCall())
            for (const RunEvent event : call.events)
                called.at(static_cast<std::size_t>(event)) = true;
        // The folded events stand in no Call, because a single call cannot bring them about: it
        // takes more than a hundred removals below one directory.
        for (const FoldedRemoval &removal : everyFoldedRemoval())
            called.at(static_cast<std::size_t>(removal.goneBelow)) = true;
        // On failure the number printed is the event's value, which is its position in the
        // enumeration.
        for (std::size_t event = 0; event < kRunEvents; ++event)
            QVERIFY2(called.at(event), qPrintable(QString::number(event)));
    }

    // The rows carry positions in everyCall() rather than the calls themselves, as an int needs no
    // registration as a meta type.
    void eachCallTellsItsEventOnce_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < everyCall().size(); ++i)
            QTest::newRow(everyCall().at(i).name) << static_cast<int>(i);
    }
    // Runs one call in four settings: with a teller that notes events, as a real run, as a
    // preview, and against a preview that was told nothing. The first checks the exact events, and
    // the rest check that the two tellers write little, agree on warnings and lose nothing.
    void eachCallTellsItsEventOnce()
    {
        QFETCH(int, index);
        const Call &call = everyCall().at(static_cast<std::size_t>(index));
        EventsSeen seen;
        RunReport counting(seen);
        // The summary is not asked for here, so what is compared is the direct result of the call
        // alone.
        call.run(counting);
        QCOMPARE(seen.events, call.events);

        const auto real = toldThrough<OperatorLog>(call.run);
        const auto preview = toldThrough<PreviewLines>(call.run);
        // The baseline for calls that write no line of their own. A link already right adds no
        // line to a preview but turns "0 already right" into "1 already right", and that
        // difference from this summary is how it counts as heard.
        const auto quiet = toldThrough<PreviewLines>([](RunReport &) {});
        QCOMPARE(real.first.output, QStringList());
        // Counts just the lines with the program's prefix. A failed or kept link may write a
        // second line beginning with "debug link failed", which has no such prefix; an untrusted
        // application tells two events and must still stay at one line.
        QVERIFY2(real.first.log.filter(QStringLiteral(" entrylinker: ")).size() <= 1,
                 qPrintable(real.first.log.join(QLatin1Char('\n'))));
        // The long-standing line goes only with the warning that says why.
        const QStringList &log = real.first.log;
        // Looks at the neighbour of each such line, so the order matters as well: the warning has
        // to come directly after it.
        for (auto line = log.begin(); line != log.end(); ++line)
            if (line->startsWith(QStringLiteral("debug link failed "))) {
                // May be the end of the list when the debug line is the last one; the check below
                // tests for that before it looks at the text.
                const auto reason = line + 1;
                QVERIFY(reason != log.end() &&
                        (reason->startsWith(QStringLiteral("warning entrylinker: kept ")) ||
                         reason->startsWith(QStringLiteral("warning entrylinker: failed "))));
            }
        // Output and log are added up, so one call may not give both a preview line and a warning.
        QVERIFY2(preview.first.output.size() + preview.first.log.size() <= 1,
                 qPrintable((preview.first.output + preview.first.log).join(QLatin1Char('\n'))));
        // A preview's warning is the real run's own.
        for (const QString &line : preview.first.log) {
            // In a preview the log is for warnings alone; an info or debug line there fails, even
            // if the real run logs the same line.
            QVERIFY(line.startsWith(QStringLiteral("warning ")));
            QVERIFY(real.first.log.contains(line));
        }
        // Nothing told is lost: it is a line in one of the runs, or counted.
        const bool heard = !real.first.log.isEmpty() || !preview.first.output.isEmpty() ||
                           preview.second.output != quiet.second.output;
        // Checked in both directions: a call with events must leave a trace somewhere, and a call
        // with none, such as the removal that found nothing there, must leave none in the log, the
        // preview or the counts.
        QCOMPARE(heard, !call.events.empty());
    }

    // Holds the exact text of the lines, which people and scripts may read. There is no column for
    // the real run's standard output, because the test expects that to be empty for every row. The
    // three lists are in the order preview output, preview log, real log.
    void linesReadAsBefore_data()
    {
        QTest::addColumn<ReportCalls>("run");
        QTest::addColumn<QStringList>("previewOutput");
        QTest::addColumn<QStringList>("previewLog");
        QTest::addColumn<QStringList>("realLog");
        // The debug line that goes with both a kept and a failed link. It is the same for every
        // error number, and the reason stands in the warning that follows it.
        const QString failed = QStringLiteral("debug link failed \"") + QString::fromUtf8(kEntry) +
                               QStringLiteral("\" => \"") + QString::fromUtf8(kPlace) +
                               QStringLiteral("\" -1");
        const QString arrow = QString::fromUtf8(kPlace + " -> " + kEntry);
        QTest::newRow("a link made under a name with %2")
            << ReportCalls([](RunReport &r) {
                   // The name contains "%2", which QString::arg takes for a placeholder: a path
                   // filled in by one arg call and followed by another would be altered. The line
                   // has to show the name as it is. The real log stays empty, since a link made is
                   // not logged there.
                   r.linkPlace(LinkOutcome::Made, "/opt/apps/v/entries/applications/100%2.desktop",
                               "/usr/share/applications/100%2.desktop", 0);
               })
            << QStringList{QStringLiteral("link /usr/share/applications/100%2.desktop -> "
                                          "/opt/apps/v/entries/applications/100%2.desktop")}
            << QStringList() << QStringList();
        QTest::newRow("a place kept")
            << ReportCalls([](RunReport &r) { r.linkPlace(LinkOutcome::Kept, kEntry, kPlace, 0); })
            << QStringList{QStringLiteral("keep ") + QString::fromUtf8(kPlace) +
                           QStringLiteral(": another file is there")}
            << QStringList()
            << QStringList{failed, QStringLiteral("warning entrylinker: kept ") +
                                       QString::fromUtf8(kPlace) +
                                       QStringLiteral(": another file is there")};
        // The error's text comes from strerror on both sides, so this row does not depend on how
        // the C library words EACCES.
        QTest::newRow("a link failed")
            << ReportCalls(
                   [](RunReport &r) { r.linkPlace(LinkOutcome::Failed, kEntry, kPlace, EACCES); })
            << QStringList{QStringLiteral("fail ") + arrow + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(EACCES))}
            << QStringList()
            << QStringList{failed, QStringLiteral("warning entrylinker: failed ") + arrow +
                                       QStringLiteral(": ") +
                                       QString::fromLocal8Bit(std::strerror(EACCES))};
        QTest::newRow("a symbolic link on the way, its name escaped")
            << ReportCalls([](RunReport &r) {
                   // With a path in the way, the line names that path and leaves out the text of
                   // ENOTDIR. The line break inside the name appears as a backslash and an n, so
                   // one event stays one line.
                   r.linkPlace(LinkOutcome::Failed, kEntry, kPlace, ENOTDIR,
                               "/usr/share/app\nlications");
               })
            << QStringList{QStringLiteral("fail ") + arrow +
                           QStringLiteral(
                               ": a symbolic link is in the way: /usr/share/app\\nlications")}
            << QStringList()
            << QStringList{failed, QStringLiteral("warning entrylinker: failed ") + arrow +
                                       QStringLiteral(": a symbolic link is in the way: "
                                                      "/usr/share/app\\nlications")};
        QTest::newRow("a leftover not cleared warns in both")
            << ReportCalls([](RunReport &r) { r.leftoverNotCleared(kStaging, EROFS); })
            << QStringList()
            << QStringList{QStringLiteral("warning entrylinker: could not clear what an "
                                          "interrupted run left: ") +
                           QString::fromUtf8(kStaging) + QLatin1Char(' ') +
                           QString::fromLocal8Bit(std::strerror(EROFS))}
            << QStringList{QStringLiteral("warning entrylinker: could not clear what an "
                                          "interrupted run left: ") +
                           QString::fromUtf8(kStaging) + QLatin1Char(' ') +
                           QString::fromLocal8Bit(std::strerror(EROFS))};
        QTest::newRow("an appid naming another directory, in the log alone")
            << ReportCalls([](RunReport &r) {
                   // The tab in the appid comes out as a backslash and a t. The preview gets
                   // neither a line nor a warning, since the real run logs this at debug level and
                   // a preview takes over warnings alone.
                   r.appidNamesAnotherDirectory(QStringLiteral("/opt/apps/viewer"),
                                                QStringLiteral("edit\tor"));
               })
            << QStringList() << QStringList()
            << QStringList{QStringLiteral("debug entrylinker: /opt/apps/viewer: its appid "
                                          "edit\\tor names the entries of another directory")};
        QTest::newRow("the same untrusted path twice, told once")
            << ReportCalls([](RunReport &r) {
                   // The path is remembered, not the call that named it: the second call comes by
                   // another method and with another reason, yet adds no line. The first reason is
                   // the one that stays, so "others" appears nowhere.
                   r.untrusted("/opt/apps/shared", QStringLiteral("group 1000 can write to it"));
                   r.applicationUntrusted("/opt/apps/shared", QStringLiteral("others"));
               })
            << QStringList{QStringLiteral("untrusted /opt/apps/shared: group 1000 can write to it")}
            << QStringList()
            << QStringList{QStringLiteral("warning entrylinker: untrusted /opt/apps/shared: group "
                                          "1000 can write to it")};
        QTest::newRow("a package's link met by the sweep, a place and the clearing, told once")
            << ReportCalls([](RunReport &r) {
                   // The two methods share one memory of paths already told, so the second and
                   // third call are silent. The fourth has another path and is told, which shows
                   // that the memory is kept per path and does not switch the message off.
                   r.packagedLinkKept(kPlace);
                   r.linkPlace(LinkOutcome::KeptForPackage, kEntry, kPlace, 0);
                   r.packagedLinkKept(kPlace);
                   r.packagedLinkKept("/usr/share/applications/other.desktop");
               })
            << QStringList() << QStringList()
            << QStringList{QStringLiteral("info entrylinker: kept "
                                          "/usr/share/applications/viewer.desktop: a package "
                                          "ships it"),
                           QStringLiteral("info entrylinker: kept "
                                          "/usr/share/applications/other.desktop: a package "
                                          "ships it")};
        QTest::newRow("a package's untrusted link that dpkg cannot name, told by its removal")
            << ReportCalls([](RunReport &r) {
                   r.packagedLinkUntrusted(kPlace, QString());
                   r.linkRemoval(LinkRemoved::Untrusted, kPlace, {RemovalEnd::Gone});
               })
            << QStringList{QStringLiteral("remove /usr/share/applications/viewer.desktop: its "
                                          "entry is not trusted")}
            << QStringList()
            << QStringList{QStringLiteral("info entrylinker: removed "
                                          "/usr/share/applications/viewer.desktop: its entry is "
                                          "not trusted")};
        QTest::newRow("a link the sweep and the clearing could not remove, told once")
            << ReportCalls([](RunReport &r) {
                   // Failures are remembered by path alone. The second attempt gives a different
                   // reason and would be worded differently, but the path has been told, so the
                   // words of the first attempt stand.
                   r.linkRemoval(LinkRemoved::Dangling, "/usr/share/x/gone",
                                 {RemovalEnd::Failed, EPERM});
                   r.linkRemoval(LinkRemoved::ApplicationGone, "/usr/share/x/gone",
                                 {RemovalEnd::Failed, EPERM});
                   // The same rule across two endings: the leftover in the way is told, and the
                   // plain failure on the same path after it is not.
                   r.linkRemoval(LinkRemoved::ApplicationGone, "/usr/share/x/other",
                                 {RemovalEnd::LeftoverInTheWay, EEXIST});
                   r.linkRemoval(LinkRemoved::ApplicationGone, "/usr/share/x/other",
                                 {RemovalEnd::Failed, EPERM});
               })
            << QStringList()
            << QStringList{QStringLiteral("warning entrylinker: could not remove the dangling "
                                          "link /usr/share/x/gone: Operation not permitted"),
                           QStringLiteral("warning entrylinker: could not remove "
                                          "/usr/share/x/other: what an interrupted run left "
                                          "under its staging name is in the way: File exists")}
            << QStringList{QStringLiteral("warning entrylinker: could not remove the dangling "
                                          "link /usr/share/x/gone: Operation not permitted"),
                           QStringLiteral("warning entrylinker: could not remove "
                                          "/usr/share/x/other: what an interrupted run left "
                                          "under its staging name is in the way: File exists")};
        QTest::newRow("an own dangling link removed")
            << ReportCalls([](RunReport &r) {
                   r.linkRemoval(LinkRemoved::Dangling, "/usr/share/x/gone", {RemovalEnd::Gone});
               })
            << QStringList{QStringLiteral("sweep /usr/share/x/gone")} << QStringList()
            << QStringList{
                   QStringLiteral("info entrylinker: removed the dangling link /usr/share/x/gone")};
        QTest::newRow("a link the sweep deleted, in the same words")
            << ReportCalls([](RunReport &r) {
                   r.linkRemoval(LinkRemoved::Dangling, "/usr/share/x/gone", {RemovalEnd::Gone});
               })
            << QStringList{QStringLiteral("sweep /usr/share/x/gone")} << QStringList()
            << QStringList{
                   QStringLiteral("info entrylinker: removed the dangling link /usr/share/x/gone")};
        QTest::newRow("a preview not written, told on standard error alone")
            << ReportCalls([](RunReport &r) { r.previewUnwritten(ENOSPC); }) << QStringList()
            << QStringList{QStringLiteral(
                   "warning entrylinker: cannot write the preview: No space left on device")}
            << QStringList{QStringLiteral(
                   "warning entrylinker: cannot write the preview: No space left on device")};
        // One list fills both log columns of the row below, so preview and real run are held to
        // the very same words. The rows further down do the same with their own lists.
        const QStringList notRoot{QStringLiteral(
            "warning entrylinker: not running as root: the system directories cannot change")};
        QTest::newRow("not running as root warns in both")
            << ReportCalls([](RunReport &r) { r.notRunningAsRoot(); }) << QStringList() << notRoot
            << notRoot;
        QTest::newRow("waiting for the lock, in the log alone")
            << ReportCalls([](RunReport &r) { r.waitingForTheLock("/run/entry\tlinker.lock"); })
            << QStringList() << QStringList()
            << QStringList{QStringLiteral("info entrylinker: another run holds "
                                          "/run/entry\\tlinker.lock; waiting for it to end")};
        const QStringList unlocked{
            QStringLiteral("warning entrylinker: running without the lock /run/entrylinker.lock: "
                           "it is not a regular file of root's that only root may open")};
        QTest::newRow("running without the lock warns in both") << ReportCalls([](RunReport &r) {
            r.runningWithoutTheLock(kLock, QStringLiteral("it is not a regular file of root's "
                                                          "that only root may open"));
        }) << QStringList() << unlocked << unlocked;
        const QStringList fallback{QStringLiteral(
            "warning entrylinker: the command \"gcc -dumpmachine\" was ended by a signal; the "
            "host triplet is taken as aarch64-linux-gnu, the multiarch name the program was built "
            "for")};
        QTest::newRow("a compiler cut short warns in both") << ReportCalls([](RunReport &r) {
            r.hostTripletFallback(QStringLiteral("gcc -dumpmachine"),
                                  QStringLiteral("was ended by a signal"),
                                  QStringLiteral("aarch64-linux-gnu"));
        }) << QStringList() << fallback << fallback;
        QTest::newRow("the end of an unlink, in the log alone")
            << ReportCalls([](RunReport &r) { r.entriesUnlinked(); }) << QStringList()
            << QStringList()
            << QStringList{QStringLiteral(
                   "info entrylinker: application entries unlinked, refreshing system caches")};
        const QStringList notStarted{QStringLiteral(
            "warning entrylinker: the cache refresh command \"update-desktop-database -q\" was "
            "not started: \"update-icon-caches /usr/share/icons/*\" was still running past its "
            "limit")};
        QTest::newRow("a cache tool not started warns in both") << ReportCalls([](RunReport &r) {
            // The order of the arguments matters: first the command that was not started, then the
            // one that was still running and held it up. Swapped, the line would blame the wrong
            // command.
            r.refreshNotStarted(QStringLiteral("update-desktop-database -q"),
                                QStringLiteral("update-icon-caches /usr/share/icons/*"));
        }) << QStringList() << notStarted << notStarted;
        QTest::newRow("a cache tool not installed, in the log alone")
            << ReportCalls([](RunReport &r) {
                   r.refreshToolMissing(QStringLiteral("update-desktop-database -q"));
               })
            << QStringList() << QStringList()
            << QStringList{QStringLiteral("info entrylinker: the cache refresh command "
                                          "\"update-desktop-database -q\" did not run: its tool "
                                          "is not installed")};
        const QStringList killed{
            QStringLiteral("warning entrylinker: the cache refresh command \"glib-compile-schemas "
                           "/usr/share/glib-2.0/schemas/\" was killed at its limit")};
        QTest::newRow("a cache tool killed warns in both") << ReportCalls([](RunReport &r) {
            r.refreshKilled(QStringLiteral("glib-compile-schemas /usr/share/glib-2.0/schemas/"));
        }) << QStringList() << killed << killed;
        // The expected text of a tool's line with awkward bytes: the line break becomes \n and the
        // escape character \x1b, both written out in visible characters, while "100%2" passes
        // unchanged.
        const QStringList wrote{QStringLiteral(
            "warning entrylinker: the cache refresh command \"update-mime-database -V "
            "/usr/share/mime\" wrote: /usr/share/mime/packages/a\\nb\\x1b.xml: cannot parse "
            "100%2")};
        QTest::newRow("a cache tool's line, its bytes escaped, warns in both")
            << ReportCalls([](RunReport &r) {
                   // In the literal the hex escape ends at the dot, because a dot is not a hex
                   // digit. A name going on with a digit or a letter from a to f would be
                   // swallowed into the escape, so take care when changing it.
                   r.refreshToolWrote(QStringLiteral("update-mime-database -V /usr/share/mime"),
                                      "/usr/share/mime/packages/a\nb\x1b.xml: cannot parse 100%2");
               })
            << QStringList() << wrote << wrote;
        const QStringList more{
            QStringLiteral(
                "warning entrylinker: the cache refresh command \"update-desktop-database "
                "-q\" wrote 150 more lines, not kept"),
            QStringLiteral(
                "warning entrylinker: the cache refresh command \"update-desktop-database "
                "-q\" ended with status 1")};
        QTest::newRow("a cache tool's lines dropped and its failure warn in both")
            << ReportCalls([](RunReport &r) {
                   // Two calls, two lines, in the order of the calls: the count of dropped lines
                   // first and the tool's status after it. Neither replaces the other.
                   r.refreshLinesDropped(QStringLiteral("update-desktop-database -q"), 150);
                   r.refreshToolFailed(QStringLiteral("update-desktop-database -q"),
                                       QStringLiteral("ended with status 1"));
               })
            << QStringList() << more << more;
        // The singular has a row of its own, as the count decides between "1 time" and the plural.
        const QStringList once{QStringLiteral("warning entrylinker: the last run's cache tools "
                                              "complained 1 time; see the journal")};
        QTest::newRow("the last run's cache tools complained once, a warning in both")
            << ReportCalls([](RunReport &r) { r.lastRefreshComplained(1); }) << QStringList()
            << once << once;
        QTest::newRow("a refresh command, as it is run") << ReportCalls([](RunReport &r) {
            // The command already has the quoting it needs in a shell. It must come out unchanged,
            // with its single backslash, unlike names and tool output, in which special characters
            // are escaped. A real run logs nothing for it.
            r.refreshCommand(QStringLiteral("update-mime-database '/usr/share/mi\\me'"));
        }) << QStringList{QStringLiteral("refresh update-mime-database '/usr/share/mi\\me'")}
                                                         << QStringList() << QStringList();
    }
    // Runs the row's calls once through a preview and once through the real teller, with a new
    // report for each, and compares whole lists: an extra line fails just like a wrong one. The
    // summary's lines are left aside; summariesCountAlike checks them.
    void linesReadAsBefore()
    {
        QFETCH(ReportCalls, run);
        QFETCH(QStringList, previewOutput);
        QFETCH(QStringList, previewLog);
        QFETCH(QStringList, realLog);
        const auto preview = toldThrough<PreviewLines>(run).first;
        QCOMPARE(preview.output, previewOutput);
        QCOMPARE(preview.log, previewLog);
        const auto real = toldThrough<OperatorLog>(run).first;
        QCOMPARE(real.output, QStringList());
        QCOMPARE(real.log, realLog);
    }

    // What --check's status is made of: whether a run changes something, whether something needs
    // someone to look, and whether the run failed at what it is for; how things stand already,
    // and the refresh, are none of these.
    // A removed theme takes thousands of links from one directory with it, which the journal
    // would drop: past the first hundred for one reason below one directory, the rest are told as
    // one line before the summary, in both tellers alike, and every one of them is still counted.
    void removalsPastAHundredBelowADirectoryFold_data()
    {
        // A row is one reason with one number of removals. The texts are patterns: those for one
        // link take its path and those for the fold take the count, so the test can build the
        // expected lists for any number.
        QTest::addColumn<int>("index"); // in everyFoldedRemoval()
        QTest::addColumn<int>("removals");
        QTest::addColumn<QString>("realOne");   // %1: the link
        QTest::addColumn<QString>("realInAll"); // %1: how many
        QTest::addColumn<QString>("previewOne");
        QTest::addColumn<QString>("previewInAll");
        const QString dir = QString::fromUtf8(kThemeDir);
        // Local to this function and used to keep a reason's four patterns together. The members
        // are filled by position in the initialisers below, in the same order as the columns.
        struct Lines {
            QString realOne, realInAll, previewOne, previewInAll;
        };
        // The directory is joined in directly and just the count is left open. The fold's text
        // speaks of several entries, so the reason differs from the single line's in number: "its
        // entry is" against "their entries are".
        const Lines stale{
            QStringLiteral("info entrylinker: removed %1: its entry is no longer a file"),
            QStringLiteral("info entrylinker: ... %1 links removed below ") + dir +
                QStringLiteral(" in all: their entries are no longer files"),
            QStringLiteral("remove %1: its entry is no longer a file"),
            QStringLiteral("... would remove %1 links below ") + dir +
                QStringLiteral(" in all: their entries are no longer files")};
        const Lines untrusted{
            QStringLiteral("info entrylinker: removed %1: its entry is not trusted"),
            QStringLiteral("info entrylinker: ... %1 links removed below ") + dir +
                QStringLiteral(" in all: their entries are not trusted"),
            QStringLiteral("remove %1: its entry is not trusted"),
            QStringLiteral("... would remove %1 links below ") + dir +
                QStringLiteral(" in all: their entries are not trusted")};
        // A preview words this reason differently from the log: it says "withdraw", and its fold
        // names them "autostart links", whereas the log's lines begin with the withdrawn
        // permission.
        const Lines autostart{
            QStringLiteral("info entrylinker: autostart permission withdrawn, removed %1"),
            QStringLiteral("info entrylinker: ... autostart permission withdrawn, %1 links "
                           "removed below ") +
                dir + QStringLiteral(" in all"),
            QStringLiteral("withdraw %1"),
            QStringLiteral("... would withdraw %1 autostart links below ") + dir +
                QStringLiteral(" in all")};
        const Lines dangling{
            QStringLiteral("info entrylinker: removed the dangling link %1"),
            QStringLiteral("info entrylinker: ... %1 dangling links removed below ") + dir +
                QStringLiteral(" in all"),
            QStringLiteral("sweep %1"),
            QStringLiteral("... would sweep %1 dangling links below ") + dir +
                QStringLiteral(" in all")};
        // The one reason here whose removals are logged as warnings, singly and folded. The test
        // still demands that such a run does not need attention, so a line's level does not decide
        // what the counts say.
        const Lines directory{
            QStringLiteral("warning entrylinker: removed %1: files of another application need it "
                           "as a directory"),
            QStringLiteral("warning entrylinker: ... %1 links removed below ") + dir +
                QStringLiteral(" in all: files of another application need them as directories"),
            QStringLiteral("remove %1: files of another application need it as a directory"),
            QStringLiteral("... would remove %1 links below ") + dir +
                QStringLiteral(" in all: files of another application need them as directories")};
        const Lines unlinked{QStringLiteral("info entrylinker: unlinked %1"),
                             QStringLiteral("info entrylinker: ... %1 links unlinked below ") +
                                 dir + QStringLiteral(" in all"),
                             QStringLiteral("unlink %1"),
                             QStringLiteral("... would unlink %1 links below ") + dir +
                                 QStringLiteral(" in all")};
        const Lines alias{
            QStringLiteral("info entrylinker: removed %1: no application places this alias now"),
            QStringLiteral("info entrylinker: ... %1 aliases removed below ") + dir +
                QStringLiteral(" in all: no application places them now"),
            QStringLiteral("remove %1: no application places this alias now"),
            QStringLiteral("... would remove %1 aliases below ") + dir +
                QStringLiteral(" in all: no application places them now")};
        const Lines gone{QStringLiteral("info entrylinker: removed %1: its application is gone"),
                         QStringLiteral("info entrylinker: ... %1 links removed below ") + dir +
                             QStringLiteral(" in all: their applications are gone"),
                         QStringLiteral("remove %1: its application is gone"),
                         QStringLiteral("... would remove %1 links below ") + dir +
                             QStringLiteral(" in all: their applications are gone")};
        const Lines passedOver{
            QStringLiteral("info entrylinker: removed %1: its application is passed over"),
            QStringLiteral("info entrylinker: ... %1 links removed below ") + dir +
                QStringLiteral(" in all: their applications are passed over"),
            QStringLiteral("remove %1: its application is passed over"),
            QStringLiteral("... would remove %1 links below ") + dir +
                QStringLiteral(" in all: their applications are passed over")};
        // In the order of everyFoldedRemoval().
        const Lines lines[] = {stale,     untrusted, autostart, dangling, dangling,
                               directory, unlinked,  alias,     gone,     passedOver};
        // The array and the table are joined by position alone. The check catches a reason added
        // to one and not to the other, but two swapped entries would show up just as wrong texts
        // in the rows.
        QCOMPARE(std::size(lines), everyFoldedRemoval().size());
        // The numbers sit around the limit: 100 is the last that is told without a fold, 101 the
        // first with one, and 250 lies well beyond. An off-by-one in the limit fails at 100 or at
        // 101.
        for (std::size_t i = 0; i < everyFoldedRemoval().size(); ++i)
            for (const int removals : {100, 101, 250})
                QTest::addRow("%s, %d", everyFoldedRemoval().at(i).name, removals)
                    << static_cast<int>(i) << removals << lines[i].realOne << lines[i].realInAll
                    << lines[i].previewOne << lines[i].previewInAll;
    }
    // Checks the same removals on three levels: the lines of a real run, the lines of a preview,
    // and the bare events. It also checks that folding hides lines but not counts, by comparing
    // the summary with that of equally many removals that cannot fold.
    void removalsPastAHundredBelowADirectoryFold()
    {
        QFETCH(int, index);
        QFETCH(int, removals);
        QFETCH(QString, realOne);
        QFETCH(QString, realInAll);
        QFETCH(QString, previewOne);
        QFETCH(QString, previewInAll);
        const FoldedRemoval &removal = everyFoldedRemoval().at(static_cast<std::size_t>(index));
        // The lambdas capture by reference; they are called within this function, while the row's
        // values and the reference into the table are still there.
        const ReportCalls below = [&](RunReport &r) {
            for (int i = 0; i < removals; ++i)
                removal.remove(r, linkBelow(kThemeDir, i));
        };
        // The same removals, each from a directory of its own: nothing to fold.
        const ReportCalls apart = [&](RunReport &r) {
            // Number 7 is ".../apps/7/icon0.png" here, so no directory loses more than one link.
            // The number of removals is the same as below one directory, and with it the expected
            // summary.
            for (int i = 0; i < removals; ++i)
                removal.remove(r, linkBelow(kThemeDir + '/' + QByteArray::number(i), 0));
        };
        QStringList realLines;
        QStringList previewLines;
        // What is told one by one stops at a hundred, and it is the first hundred, in the order of
        // the removals: with 250 removals the lines end at icon99.png.
        for (int i = 0; i < std::min(removals, 100); ++i) {
            realLines.append(realOne.arg(QString::fromUtf8(linkBelow(kThemeDir, i))));
            previewLines.append(previewOne.arg(QString::fromUtf8(linkBelow(kThemeDir, i))));
        }
        // The fold names the total and not the rest: for 250 removals it says 250, though 100 of
        // them already have lines of their own.
        const QStringList realEnd =
            removals > 100 ? QStringList{realInAll.arg(removals)} : QStringList();
        const QStringList previewEnd =
            removals > 100 ? QStringList{previewInAll.arg(removals)} : QStringList();

        // The first part must hold the single lines alone. The fold belongs to the second part,
        // because the total is not known before the summary.
        const auto real = toldThrough<OperatorLog>(below);
        QCOMPARE(real.first.log, realLines);
        // The fold comes before the summary line, and that line is the one of the removals spread
        // over many directories. For 250 this means two lines: the fold with 250, then a summary
        // that counts 250 as well.
        QCOMPARE(real.second.log, realEnd + toldThrough<OperatorLog>(apart).second.log);
        const auto preview = toldThrough<PreviewLines>(below);
        QCOMPARE(preview.first.output, previewLines);
        QCOMPARE(preview.first.log, QStringList());
        QCOMPARE(preview.second.output,
                 previewEnd + toldThrough<PreviewLines>(apart).second.output);

        // The same once more without any wording, and with the summary on the same report, so the
        // fold's event is noted behind the single ones.
        EventsSeen seen;
        RunReport report(seen);
        below(report);
        report.summarize();
        // For 250 removals this is 100 times the single event, followed below by one folded event:
        // 101 in all. For 100 removals it is just the 100.
        std::vector<RunEvent> events(static_cast<std::size_t>(std::min(removals, 100)),
                                     removal.gone);
        if (removals > 100)
            events.push_back(removal.goneBelow);
        QCOMPARE(seen.events, events);
        // A removal is a change, folded or not, and needs no one to look at it. This holds for
        // each reason in the table.
        QVERIFY(report.counts().changed());
        QVERIFY(!report.counts().needsAttention());
    }

    // Folding is per directory and per reason, in the order each passed its hundred; a link that
    // could not be removed is a warning of its own however many there are; and the sweep's
    // dangling links and the clearing's are one reason.
    void foldsKeepDirectoriesReasonsAndFailuresApart()
    {
        // A second directory that also passes a hundred, to show that the count is kept per
        // directory and not per reason alone.
        const QByteArray big("/usr/share/icons/theme/64x64/apps");
        // Gets exactly a hundred removals, so it reaches the limit without passing it and must not
        // have a fold.
        const QByteArray small("/usr/share/icons/theme/16x16/apps");
        const ReportCalls removals = [&](RunReport &r) {
            // The removals are interleaved, so the counts grow side by side. With i at 100 the
            // dangling links below kThemeDir pass their hundred first, then those below the big
            // directory, then the stale ones; the folds are expected in that order.
            for (int i = 0; i < 150; ++i) {
                if (i % 2 == 0)
                    r.linkRemoval(LinkRemoved::Dangling, linkBelow(kThemeDir, i),
                                  {RemovalEnd::Gone});
                else
                    r.linkRemoval(LinkRemoved::Dangling, linkBelow(kThemeDir, i),
                                  {RemovalEnd::Gone});
                r.linkRemoval(LinkRemoved::Dangling, linkBelow(big, i), {RemovalEnd::Gone});
                // The offsets of 1000, 2000 and 3000 keep the four groups below kThemeDir from
                // sharing a path. That matters for the two groups that fail, as a second failure
                // on the same path would not be told.
                r.linkRemoval(LinkRemoved::NoLongerAFile, linkBelow(kThemeDir, 1000 + i),
                              {RemovalEnd::Gone});
                // Same directory and same reason as the dangling links above, but a different
                // ending. These must neither be folded nor add to the count that the fold reports.
                r.linkRemoval(LinkRemoved::Dangling, linkBelow(kThemeDir, 2000 + i),
                              {RemovalEnd::Failed, EIO});
                r.linkRemoval(LinkRemoved::Untrusted, linkBelow(kThemeDir, 3000 + i),
                              {RemovalEnd::LeftoverInTheWay, EPERM});
                if (i < 100)
                    r.linkRemoval(LinkRemoved::Dangling, linkBelow(small, i), {RemovalEnd::Gone});
            }
        };
        const QString dir = QString::fromUtf8(kThemeDir);
        const QString failure = QStringLiteral("warning entrylinker: could not remove the "
                                               "dangling link ");

        const auto real = toldThrough<OperatorLog>(removals);
        // Four pairs of directory and reason give a hundred single lines each, and the two kinds
        // of failure give all their 150 lines: 400 + 300 = 700.
        QCOMPARE(real.first.log.size(), 4 * 100 + 2 * 150);
        QCOMPARE(real.first.log.filter(failure).size(), 150);
        QCOMPARE(real.first.log.filter(QStringLiteral("what an interrupted run left")).size(), 150);
        // A hundred below a directory are told one by one, and nothing more is said of them.
        QCOMPARE(real.first.log.filter(QString::fromUtf8(small)).size(), 100);
        // The last line is the summary itself and is checked on its own further down; what comes
        // before it must be exactly the three folds.
        const QStringList realFolds = real.second.log.mid(0, real.second.log.size() - 1);
        QCOMPARE(
            realFolds,
            QStringList({QStringLiteral("info entrylinker: ... 150 dangling links removed "
                                        "below ") +
                             dir + QStringLiteral(" in all"),
                         QStringLiteral("info entrylinker: ... 150 dangling links removed "
                                        "below ") +
                             QString::fromUtf8(big) + QStringLiteral(" in all"),
                         QStringLiteral("info entrylinker: ... 150 links removed below ") + dir +
                             QStringLiteral(" in all: their entries are no longer files")}));
        // The 400 are 150 below kThemeDir, 150 below the big directory and 100 below the small
        // one. The 150 others are the stale links. The 300 failures are in neither number.
        QVERIFY(real.second.log.last().contains(
            QStringLiteral("; 400 dangling links swept, 0 autostart links withdrawn, 150 other "
                           "links removed, ")));

        const auto preview = toldThrough<PreviewLines>(removals);
        // A preview splits the same 700 lines: the 400 removals go to its output, and the 300
        // failures are warnings and go to the log.
        QCOMPARE(preview.first.output.size(), 4 * 100);
        QCOMPARE(preview.first.log.size(), 2 * 150);
        QCOMPARE(preview.first.log.filter(failure).size(), 150);
        QCOMPARE(preview.first.log.filter(QStringLiteral("what an interrupted run left")).size(),
                 150);
        QCOMPARE(preview.second.output.mid(0, 3),
                 QStringList({QStringLiteral("... would sweep 150 dangling links below ") + dir +
                                  QStringLiteral(" in all"),
                              QStringLiteral("... would sweep 150 dangling links below ") +
                                  QString::fromUtf8(big) + QStringLiteral(" in all"),
                              QStringLiteral("... would remove 150 links below ") + dir +
                                  QStringLiteral(" in all: their entries are no longer files")}));
        // The three folds and the summary. With the size fixed, a fold for the small directory or
        // for one of the failures could not slip in behind the three just compared.
        QCOMPARE(preview.second.output.size(), 4);
    }

    // What --check's status is made of: whether a run changes something, and whether something
    // needs someone to look; how things stand already, and the refresh, are neither.
    void bearingsTellAMonitor_data()
    {
        // The three answers are independent of each other, and the rows are chosen to show it: a
        // change alone, attention alone, both together, and all three.
        QTest::addColumn<ReportCalls>("run");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<bool>("failed");
        using O = LinkOutcome;
        QTest::newRow("nothing") << ReportCalls([](RunReport &) {}) << false << false << false;
        // Each of these four calls tells something, yet none moves an answer: the first two say
        // how things stand, the third belongs to the refresh, and the fourth is a note.
        QTest::newRow("already right, refreshed, an appid noted") << ReportCalls([](RunReport &r) {
            r.linkPlace(O::AlreadyRight, kEntry, kPlace, 0);
            r.applicationLinked();
            r.refreshCommand(QStringLiteral("update-desktop-database -q"));
            r.appidNamesAnotherDirectory(QStringLiteral("/opt/apps/v"), QStringLiteral("w"));
        }) << false << false << false;
        QTest::newRow("a link made")
            << ReportCalls([](RunReport &r) { r.linkPlace(O::Made, kEntry, kPlace, 0); }) << true
            << false << false;
        QTest::newRow("a dead link swept") << ReportCalls([](RunReport &r) {
            r.linkRemoval(LinkRemoved::Dangling, kPlace, {RemovalEnd::Gone});
        }) << true << false << false;
        QTest::newRow("a link unlinked") << ReportCalls([](RunReport &r) {
            r.linkRemoval(LinkRemoved::Unlinked, kPlace, {RemovalEnd::Gone});
        }) << true << false << false;
        // A place kept for another file changes nothing but needs someone to decide, so it asks
        // for attention. A place kept for a package is a different outcome and is not what this
        // row checks.
        QTest::newRow("a place kept")
            << ReportCalls([](RunReport &r) { r.linkPlace(O::Kept, kEntry, kPlace, 0); }) << false
            << true << false;
        QTest::newRow("an untrusted path")
            << ReportCalls([](RunReport &r) { r.untrusted(kEntry, QStringLiteral("uid 1000")); })
            << false << true << false;
        QTest::newRow("an application passed over") << ReportCalls([](RunReport &r) {
            r.applicationPassedOver(QStringLiteral("/opt/apps/x"), QStringLiteral("no info"));
        }) << false << true << false;
        QTest::newRow("a sweep unfinished") << ReportCalls([](RunReport &r) {
            r.sweepUnfinished("/usr/share/icons", QStringLiteral("was killed"));
        }) << false << true << false;
        // A removal that failed has changed nothing, so just attention is set. The run as a whole
        // has not failed either: one link is not what that answer is about.
        QTest::newRow("a removal that failed") << ReportCalls([](RunReport &r) {
            r.linkRemoval(LinkRemoved::Dangling, kPlace, {RemovalEnd::Failed, EROFS});
        }) << false << true << false;
        // The single row where the run counts as failed. The two link calls before it show that
        // the failure does not wipe out the other answers.
        QTest::newRow("a preview not written, whatever else it found")
            << ReportCalls([](RunReport &r) {
                   r.linkPlace(O::Made, kEntry, kPlace, 0);
                   r.linkPlace(O::Kept, kEntry, kPlace, 0);
                   r.previewUnwritten(EBADF);
               })
            << true << true << true;
        // Three things that end up in the log as information. They show that being logged is not
        // enough to ask for attention.
        QTest::newRow("waiting for the lock, an unlink's end, a cache tool not installed")
            << ReportCalls([](RunReport &r) {
                   r.waitingForTheLock(kLock);
                   r.entriesUnlinked();
                   r.refreshToolMissing(QStringLiteral("update-desktop-database -q"));
               })
            << false << false << false;
        QTest::newRow("not running as root")
            << ReportCalls([](RunReport &r) { r.notRunningAsRoot(); }) << false << true << false;
        QTest::newRow("running without the lock") << ReportCalls([](RunReport &r) {
            r.runningWithoutTheLock(kLock, QStringLiteral("Permission denied"));
        }) << false << true << false;
        QTest::newRow("a compiler cut short") << ReportCalls([](RunReport &r) {
            r.hostTripletFallback(QStringLiteral("gcc -dumpmachine"), QStringLiteral("was killed"),
                                  QStringLiteral("x86_64-linux-gnu"));
        }) << false << true << false;
        QTest::newRow("a cache tool not started") << ReportCalls([](RunReport &r) {
            r.refreshNotStarted(QStringLiteral("update-desktop-database -q"),
                                QStringLiteral("update-icon-caches /usr/share/icons/*"));
        }) << false << true << false;
        QTest::newRow("a cache tool killed") << ReportCalls([](RunReport &r) {
            r.refreshKilled(QStringLiteral("update-desktop-database -q"));
        }) << false << true << false;
        QTest::newRow("a cache tool's line") << ReportCalls([](RunReport &r) {
            r.refreshToolWrote(QStringLiteral("update-desktop-database -q"), "bad entry");
        }) << false << true << false;
        QTest::newRow("a cache tool failed") << ReportCalls([](RunReport &r) {
            r.refreshToolFailed(QStringLiteral("update-desktop-database -q"),
                                QStringLiteral("ended with status 1"));
        }) << false << true << false;
        QTest::newRow("the last run's cache tools complained")
            << ReportCalls([](RunReport &r) { r.lastRefreshComplained(2); }) << false << true
            << false;
        // A mixed run: the failure does not take back the change, and the change does not hide the
        // failure. A failed link asks for attention but does not make the run itself count as
        // failed.
        QTest::newRow("a link made and a link failed") << ReportCalls([](RunReport &r) {
            r.linkPlace(O::Made, kEntry, kPlace, 0);
            r.linkPlace(O::Failed, kEntry, kPlace, EACCES);
        }) << true << true << false;
    }
    // Reads the answers straight after the calls, without a summary, so the counts have to be up
    // to date as events are told. The teller writes nothing, which leaves the wording out of this
    // test.
    void bearingsTellAMonitor()
    {
        QFETCH(ReportCalls, run);
        QFETCH(bool, changed);
        QFETCH(bool, attention);
        QFETCH(bool, failed);
        EventsSeen teller;
        RunReport report(teller);
        const MessageCapture quiet;
        run(report);
        QCOMPARE(report.counts().changed(), changed);
        QCOMPARE(report.counts().needsAttention(), attention);
        QCOMPARE(report.counts().failed(), failed);
    }

    // A check's lines begin with its status and the counts behind it, each event counted once,
    // whatever its tally; the lines it held follow, the summary last.
    void checkLineComesFirst_data()
    {
        // The first line is fixed word for word, including singular and plural and the counts
        // after the bar. The number of lines is what a plain preview would have written for the
        // same calls.
        QTest::addColumn<ReportCalls>("run");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<int>("lines"); // before the summary, after the first
        using O = LinkOutcome;
        // A link already right gives no line, whereas the refresh command gives one, hence the 1.
        // Neither counts as a change, so the status stays OK in spite of that line.
        QTest::newRow("nothing") << ReportCalls([](RunReport &r) {
            r.linkPlace(O::AlreadyRight, kEntry, kPlace, 0);
            r.refreshCommand(QStringLiteral("update-desktop-database -q"));
        }) << "ENTRYLINKER OK - nothing to do | changes=0 attention=0"
                                 << 1;
        QTest::newRow("one change")
            << ReportCalls([](RunReport &r) { r.linkPlace(O::Made, kEntry, kPlace, 0); })
            << "ENTRYLINKER WARNING - a run would change 1 place | changes=1 attention=0" << 1;
        // One call for each of five kinds of change, and each counts as one place although four of
        // them do not place a link or remove one twice: a link made, one replaced, one swept, an
        // empty directory and a leftover. Each also has a line of its own.
        QTest::newRow("changes of every kind") << ReportCalls([](RunReport &r) {
            r.linkPlace(O::Made, kEntry, kPlace, 0);
            r.linkPlace(O::Replaced, kEntry, kPlace, 0);
            r.linkRemoval(LinkRemoved::Dangling, kPlace, {RemovalEnd::Gone});
            r.emptyDirectoryRemoved("/usr/share/help/viewer");
            r.leftoverCleared(kStaging);
        }) << "ENTRYLINKER WARNING - a run would change 5 places | changes=5 attention=0"
                                               << 5;
        // Attention outranks change. The words speak of attention alone, while the counts after
        // the bar still show the one change. Both calls write a line, hence 2.
        QTest::newRow("one needs attention, with a change") << ReportCalls([](RunReport &r) {
            r.linkPlace(O::Made, kEntry, kPlace, 0);
            r.linkPlace(O::Kept, kEntry, kPlace, 0);
        }) << "ENTRYLINKER CRITICAL - 1 needs attention | changes=1 attention=1"
                                                            << 2;
        // All three are counted, but just the failed link writes to standard output. The other two
        // are warnings in the log, so one line is expected between the first and the summary.
        QTest::newRow("three need attention, two of them warnings alone")
            << ReportCalls([](RunReport &r) {
                   r.linkPlace(O::Failed, kEntry, kPlace, EACCES);
                   r.packagesUnknown(QStringLiteral("dpkg-query ended with 2"));
                   r.sweepUnfinished("/usr/share/icons", QStringLiteral("was ended by a signal"));
               })
            << "ENTRYLINKER CRITICAL - 3 need attention | changes=0 attention=3" << 1;
    }
    // Splits the run in two, the calls and then the summary, on one report and one teller. That
    // shows both that nothing comes out early and that nothing held back is lost.
    void checkLineComesFirst()
    {
        QFETCH(ReportCalls, run);
        QFETCH(QString, firstLine);
        QFETCH(int, lines);
        // The argument makes the teller hold its lines. It has to, because the first line depends
        // on counts that are not final until the summary; the other tests build this teller
        // without it and see their lines at once.
        PreviewLines teller(true);
        RunReport report(teller);
        const Told held = toldBy(report, run);
        QCOMPARE(held.output, QStringList()); // nothing before the summary
        const Told told = toldBy(report, [](RunReport &r) { r.summarize(); });
        // value() gives an empty string when there is no line at all, so a silent teller fails
        // this comparison instead of reading outside the list.
        QCOMPARE(told.output.value(0), firstLine);
        // The two extra lines are the status line in front and the summary at the end.
        QCOMPARE(told.output.size(), lines + 2);
        QVERIFY(told.output.last().startsWith(QStringLiteral("dry run: ")));
        QCOMPARE(teller.flush(), 0);
    }

    // The three texts are parts of one sentence. The first is the same for both tellers; the
    // second and third say the same counts as done and as still to do, so a difference between the
    // tellers shows up in the wording of the ends alone.
    void summariesCountAlike_data()
    {
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("realEnd");
        QTest::addColumn<QString>("previewEnd");
        // With nothing told, the summary still names every count, each as 0 and with the plural.
        QTest::newRow("nothing") << 0
                                 << QStringLiteral(
                                        "0 applications linked, 0 passed over; 0 links made, 0 "
                                        "replaced, 0 already right, 0 kept because another file "
                                        "is there, 0 failed; 0 untrusted")
                                 << QStringLiteral("0 dangling links swept, 0 autostart links "
                                                   "withdrawn, 0 other links "
                                                   "removed, 0 empty directories removed")
                                 << QStringLiteral("0 dangling links to sweep, 0 autostart links "
                                                   "to withdraw, 0 other links to "
                                                   "remove, 0 empty directories to remove");
        // The numbers follow from everyCall(). The 2 passed over are the broken application and
        // the untrusted one. The 7 other links are those that went as stale, untrusted, needed as
        // a directory, unlinked, an alias no longer placed, of a gone application and of one
        // passed over. Places kept for a package are not in "1 kept".
        QTest::newRow("every call once")
            << 1
            << QStringLiteral("1 application linked, 2 passed over; 1 link made, 1 replaced, 1 "
                              "already right, 1 kept because another file is there, 2 failed; 2 "
                              "untrusted")
            << QStringLiteral("2 dangling links swept, 1 autostart link withdrawn, 7 other "
                              "links removed, 1 empty directory removed")
            << QStringLiteral("2 dangling links to sweep, 1 autostart link to withdraw, 7 other "
                              "links to remove, 1 empty directory to remove");
        // The second round doubles each count except the untrusted paths, which stay at 2, because
        // the same two paths come up again. The plurals change with the numbers, as in "1 link
        // made" and "2 links made".
        QTest::newRow("every call twice, an untrusted path counted once")
            << 2
            << QStringLiteral("2 applications linked, 4 passed over; 2 links made, 2 replaced, 2 "
                              "already right, 2 kept because another file is there, 4 failed; 2 "
                              "untrusted")
            << QStringLiteral("4 dangling links swept, 2 autostart links withdrawn, 14 other "
                              "links removed, 2 empty directories removed")
            << QStringLiteral("4 dangling links to sweep, 2 autostart links to withdraw, 14 other "
                              "links to remove, 2 empty directories to remove");
    }
    // Puts the whole table through one report, so the counts are also shown not to disturb one
    // another, which the tests of single calls cannot show.
    void summariesCountAlike()
    {
        QFETCH(int, times);
        QFETCH(QString, counts);
        QFETCH(QString, realEnd);
        QFETCH(QString, previewEnd);
        // The report is the same for all rounds, which is what lets the second round meet paths
        // that were already counted.
        const ReportCalls all = [times](RunReport &r) {
            for (int time = 0; time < times; ++time)
                for (const Call &call : everyCall())
                    call.run(r);
        };
        // Just the part written by summarize() is looked at. Two rounds stay far below a hundred
        // removals for one reason and directory, so no fold may come before the summary line.
        const Told real = toldThrough<OperatorLog>(all).second;
        QCOMPARE(real.output, QStringList());
        QCOMPARE(real.log, QStringList{QStringLiteral("info entrylinker: summary: ") + counts +
                                       QStringLiteral("; ") + realEnd});
        const Told preview = toldThrough<PreviewLines>(all).second;
        // A preview's summary is part of its output; a line in the log as well would tell it
        // twice.
        QCOMPARE(preview.log, QStringList());
        QCOMPARE(preview.output,
                 QStringList{QStringLiteral("dry run: ") + counts + QStringLiteral("; ") +
                             previewEnd + QStringLiteral("; nothing was changed")});
    }
};

// Builds a main with a QCoreApplication, so the test needs no display. The moc file included after
// it holds the meta-object code for the Q_OBJECT class, which is needed here because that class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(RunEventsTest)
#include "run_events_test.moc"
