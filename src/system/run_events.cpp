// The one table of what a run tells, and the filling in of its forms. A row per event keeps each
// event's counter and both of its lines side by side, so a preview line and its log line cannot
// drift apart unseen; the price is that a line is a form with numbered fields rather than code, so
// a field in the wrong place shows only when the line is read (the table test reads every row).
// Names are shown escaped, so that no name can break, forge or move a line.

#include "system/run_events.h"

#include "system/printable_path.h"

#include <QDebug>
#include <cstring>

namespace
{

/// Whether the long-standing "link failed" line comes before a row's log line.
constexpr bool kAfterFailureLine = true;
// For a row whose log line stands by itself. Rows with no log line at all carry it too, since
// nothing is there for the failure line to precede; LinkKept, LinkFailed and LinkBlocked are the
// ones that take the other value.
constexpr bool kAlone = false;
using B = Bearing;

// event, tally, bearing, preview line, log level, log line, whether "link failed" comes before the
// log line
constexpr EventRow kRows[] = {
    {RunEvent::LinkMade, Tally::LinksMade, B::Change, "link %1 -> %2", QtDebugMsg, nullptr, kAlone},
    {RunEvent::LinkReplaced, Tally::LinksReplaced, B::Change, "replace %1 -> %2", QtDebugMsg,
     nullptr, kAlone},
    {RunEvent::LinkAlreadyRight, Tally::LinksAlreadyRight, B::None, nullptr, QtDebugMsg, nullptr,
     kAlone},
    {RunEvent::LinkKept, Tally::LinksKept, B::Attention, "keep %1: another file is there",
     QtWarningMsg, "kept %1: another file is there", kAfterFailureLine},
    {RunEvent::LinkFailed, Tally::LinksFailed, B::Attention, "fail %1 -> %2: %3", QtWarningMsg,
     "failed %1 -> %2: %3", kAfterFailureLine},
    {RunEvent::LinkBlocked, Tally::LinksFailed, B::Attention,
     "fail %1 -> %2: a symbolic link is in the way: %3", QtWarningMsg,
     "failed %1 -> %2: a symbolic link is in the way: %3", kAfterFailureLine},
    {RunEvent::StaleLinkRemoved, Tally::LinksRemoved, B::Change,
     "remove %1: its entry is no longer a file", QtInfoMsg,
     "removed %1: its entry is no longer a file", kAlone},
    {RunEvent::UntrustedLinkRemoved, Tally::LinksRemoved, B::Change,
     "remove %1: its entry is not trusted", QtInfoMsg, "removed %1: its entry is not trusted",
     kAlone},
    {RunEvent::StaleLinkNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "%1: its entry is no longer a file, but it could not be removed: %2", kAlone},
    {RunEvent::Untrusted, Tally::Untrusted, B::Attention, "untrusted %1: %2", QtWarningMsg,
     "untrusted %1: %2", kAlone},
    {RunEvent::LeftoverCleared, Tally::None, B::Change, "clear %1", QtInfoMsg,
     "cleared what an interrupted run left: %1", kAlone},
    {RunEvent::LeftoverKept, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "kept what an interrupted run left: %1: it is not a link of this program's, and the place "
     "it came from is not known",
     kAlone},
    {RunEvent::LeftoverNotCleared, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "could not clear what an interrupted run left: %1 %2", kAlone},
    {RunEvent::AppidNamesAnotherDirectory, Tally::None, B::None, nullptr, QtDebugMsg,
     "%1: its appid %2 names the entries of another directory", kAlone},
    {RunEvent::SourceRefused, Tally::None, B::Attention,
     "refuse %1: it leads to %2, where links are made", QtWarningMsg,
     "not linked: %1: it leads to %2, where links are made", kAlone},
    {RunEvent::DanglingLinkRemoved, Tally::DanglingLinks, B::Change, "sweep %1", QtInfoMsg,
     "removed the dangling link %1", kAlone},
    {RunEvent::EmptyDirectoryRemoved, Tally::EmptyDirectoriesRemoved, B::Change, "rmdir %1",
     QtDebugMsg, "removed the empty directory %1", kAlone},
    {RunEvent::AutostartLinkWithdrawn, Tally::AutostartLinksWithdrawn, B::Change, "withdraw %1",
     QtInfoMsg, "autostart permission withdrawn, removed %1", kAlone},
    {RunEvent::AutostartLinkNotWithdrawn, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "autostart permission withdrawn, but %1 could not be removed: %2", kAlone},
    {RunEvent::UntrustedLinkNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "%1: its entry is not trusted, but it could not be removed: %2", kAlone},
    {RunEvent::DanglingLinkNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "could not remove the dangling link %1: %2", kAlone},
    {RunEvent::LinkRemovalHeldUp, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "could not remove %1: what an interrupted run left under its staging name is in the way: %2",
     kAlone},
    {RunEvent::EmptyDirectoryNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "could not remove the empty directory %1: %2", kAlone},
    {RunEvent::DirectoryLinkGaveWay, Tally::LinksRemoved, B::Change,
     "remove %1: files of another application need it as a directory", QtWarningMsg,
     "removed %1: files of another application need it as a directory", kAlone},
    {RunEvent::DirectoryLinkNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "%1: files of another application need it as a directory, but it could not be removed: %2",
     kAlone},
    {RunEvent::LinkUnlinked, Tally::LinksRemoved, B::Change, "unlink %1", QtInfoMsg, "unlinked %1",
     kAlone},
    {RunEvent::LinkNotUnlinked, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "could not unlink %1: %2", kAlone},
    {RunEvent::AliasRemoved, Tally::LinksRemoved, B::Change,
     "remove %1: no application places this alias now", QtInfoMsg,
     "removed %1: no application places this alias now", kAlone},
    {RunEvent::AliasNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "%1: no application places this alias now, but it could not be removed: %2", kAlone},
    {RunEvent::GoneApplicationsLinkRemoved, Tally::LinksRemoved, B::Change,
     "remove %1: its application is gone", QtInfoMsg, "removed %1: its application is gone",
     kAlone},
    {RunEvent::GoneApplicationsLinkNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "%1: its application is gone, but it could not be removed: %2", kAlone},
    {RunEvent::PassedOverLinkRemoved, Tally::LinksRemoved, B::Change,
     "remove %1: its application is passed over", QtInfoMsg,
     "removed %1: its application is passed over", kAlone},
    {RunEvent::PassedOverLinkNotRemoved, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "%1: its application is passed over, but it could not be removed: %2", kAlone},
    // Each removal was counted with its own event; these only tell how many there were.
    {RunEvent::StaleLinksRemovedBelow, Tally::None, B::None,
     "... would remove %1 links below %2 in all: their entries are no longer files", QtInfoMsg,
     "... %1 links removed below %2 in all: their entries are no longer files", kAlone},
    {RunEvent::UntrustedLinksRemovedBelow, Tally::None, B::None,
     "... would remove %1 links below %2 in all: their entries are not trusted", QtInfoMsg,
     "... %1 links removed below %2 in all: their entries are not trusted", kAlone},
    {RunEvent::AutostartWithdrawnBelow, Tally::None, B::None,
     "... would withdraw %1 autostart links below %2 in all", QtInfoMsg,
     "... autostart permission withdrawn, %1 links removed below %2 in all", kAlone},
    {RunEvent::DanglingLinksRemovedBelow, Tally::None, B::None,
     "... would sweep %1 dangling links below %2 in all", QtInfoMsg,
     "... %1 dangling links removed below %2 in all", kAlone},
    {RunEvent::DirectoryLinksGaveWayBelow, Tally::None, B::None,
     "... would remove %1 links below %2 in all: files of another application need them as "
     "directories",
     QtWarningMsg,
     "... %1 links removed below %2 in all: files of another application need them as "
     "directories",
     kAlone},
    {RunEvent::LinksUnlinkedBelow, Tally::None, B::None,
     "... would unlink %1 links below %2 in all", QtInfoMsg,
     "... %1 links unlinked below %2 in all", kAlone},
    {RunEvent::AliasesRemovedBelow, Tally::None, B::None,
     "... would remove %1 aliases below %2 in all: no application places them now", QtInfoMsg,
     "... %1 aliases removed below %2 in all: no application places them now", kAlone},
    {RunEvent::GoneApplicationsLinksRemovedBelow, Tally::None, B::None,
     "... would remove %1 links below %2 in all: their applications are gone", QtInfoMsg,
     "... %1 links removed below %2 in all: their applications are gone", kAlone},
    {RunEvent::PassedOverLinksRemovedBelow, Tally::None, B::None,
     "... would remove %1 links below %2 in all: their applications are passed over", QtInfoMsg,
     "... %1 links removed below %2 in all: their applications are passed over", kAlone},
    {RunEvent::PackagedPlaceKept, Tally::None, B::None, nullptr, QtInfoMsg,
     "kept %1: a package ships it", kAlone},
    {RunEvent::PackagedLinkKept, Tally::None, B::None, nullptr, QtInfoMsg,
     "kept %1: a package ships it", kAlone},
    {RunEvent::AliasKeptForPackage, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "kept the alias %1, which no application places now: a package's files lie through it",
     kAlone},
    {RunEvent::PackagedLinkUntrusted, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "%1: the package %2 ships it, but its entry is not trusted: it goes", kAlone},
    {RunEvent::PackagesUnknown, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "dpkg could not tell what its packages ship (%1): links and directories not marked as "
     "this program's stay",
     kAlone},
    {RunEvent::SweepUnfinished, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the sweep of %1 did not finish: find %2; this run removes its own dangling links there "
     "itself",
     kAlone},
    {RunEvent::DirectoryNotEntered, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "directory not entered: %1: %2", kAlone},
    {RunEvent::DirectoryLinkSkipped, Tally::None, B::None, nullptr, QtInfoMsg,
     "link to a directory not placed: %1: %2", kAlone},
    {RunEvent::LinkUnresolvable, Tally::None, B::None, nullptr, QtInfoMsg,
     "link not placed: %1: it loops, or its way holds more than 40 links", kAlone},
    {RunEvent::AliasNotUnfolded, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "alias not placed at %1: a directory stands there, and %2", kAlone},
    {RunEvent::DirectoryNotListed, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "directory not listed whole: %1: %2; what was linked below it stays", kAlone},
    {RunEvent::ApplicationsRootUnreadable, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the applications root %1 cannot be listed: %2; every link into it stays", kAlone},
    {RunEvent::ApplicationPassedOver, Tally::ApplicationsPassedOver, B::Attention, "skip %1: %2",
     QtWarningMsg, "passed over %1: %2", kAlone},
    // Told as the untrusted path that follows it.
    {RunEvent::ApplicationUntrusted, Tally::ApplicationsPassedOver, B::Attention, nullptr,
     QtDebugMsg, nullptr, kAlone},
    {RunEvent::ApplicationLinked, Tally::ApplicationsLinked, B::None, nullptr, QtDebugMsg, nullptr,
     kAlone},
    {RunEvent::NotRunningAsRoot, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "not running as root: the system directories cannot change", kAlone},
    {RunEvent::WaitingForTheLock, Tally::None, B::None, nullptr, QtInfoMsg,
     "another run holds %1; waiting for it to end", kAlone},
    {RunEvent::RunningWithoutTheLock, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "running without the lock %1: %2", kAlone},
    {RunEvent::HostTripletFallback, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the command \"%1\" %2; the host triplet is taken as %3, the multiarch name the program "
     "was built for",
     kAlone},
    {RunEvent::EntriesUnlinked, Tally::None, B::None, nullptr, QtInfoMsg,
     "application entries unlinked, refreshing system caches", kAlone},
    {RunEvent::RefreshNotStarted, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the cache refresh command \"%1\" was not started: \"%2\" was still running past its "
     "limit",
     kAlone},
    // Not a fault: a system goes without a cache by going without its tool.
    {RunEvent::RefreshToolMissing, Tally::None, B::None, nullptr, QtInfoMsg,
     "the cache refresh command \"%1\" did not run: its tool is not installed", kAlone},
    {RunEvent::RefreshKilled, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the cache refresh command \"%1\" was killed at its limit", kAlone},
    // What the tools say is theirs to say: a schema the compiler ignores is told only there.
    {RunEvent::RefreshToolWrote, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the cache refresh command \"%1\" wrote: %2", kAlone},
    {RunEvent::RefreshLinesDropped, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the cache refresh command \"%1\" wrote %2 more lines, not kept", kAlone},
    {RunEvent::RefreshToolFailed, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the cache refresh command \"%1\" %2", kAlone},
    // A dry run starts no tool: what the last real run's tools said stands in for theirs.
    {RunEvent::LastRefreshComplained, Tally::None, B::Attention, nullptr, QtWarningMsg,
     "the last run's cache tools complained %1; see the journal", kAlone},
    // Where the preview's lines go is where it cannot be said.
    {RunEvent::PreviewUnwritten, Tally::None, B::Failure, nullptr, QtWarningMsg,
     "cannot write the preview: %1", kAlone},
    {RunEvent::RefreshCommand, Tally::None, B::None, "refresh %1", QtDebugMsg, nullptr, kAlone},
};

// Compares each row's event, as a number, with the row's position, at compile time. This holds
// only while the enumerators count up from 0 without gaps. A swapped pair is caught, and so is an
// event listed twice, because its second row stands at an index that is not its value. A wrong
// tally, level or field number in a row passes unnoticed here.
constexpr bool eachRowInItsPlace()
{
    // The bound is the number of events and not the number of rows. Were there fewer rows, the
    // read past the table's end would not be a constant expression, so the build would stop here
    // as well.
    for (std::size_t i = 0; i < kRunEvents; ++i)
        if (static_cast<std::size_t>(kRows[i].event) != i)
            return false;
    return true;
}

// The array takes its size from its rows, so a forgotten row would merely make it shorter. This
// also catches a surplus row at the end, which the order check below never reaches because it
// stops after kRunEvents rows.
static_assert(sizeof kRows / sizeof *kRows == kRunEvents, "one row per event");
// What eventRow() relies on when it indexes instead of searching. A new event has to get its row
// at the same position in the table as in the enumeration, or the program does not build.
static_assert(eachRowInItsPlace(), "the rows in the order of the events");

} // namespace

// Finds the row by plain indexing, which is right because the static assertions above tie each
// position to its event. The reference is to a constant table that lasts as long as the program,
// so a caller may keep it.
const EventRow &eventRow(RunEvent event)
{
    // No bound is checked here: `event` has to be one of the declared events, not a number cast to
    // the type or an end marker.
    return kRows[static_cast<std::size_t>(event)];
}

// Makes the field for the reason of a failure. It holds just the number, which becomes words in
// shown(). The caller hands over errno as a value, so later system calls that change errno do not
// change what the line says.
LineField LineField::error(int error)
{
    LineField field;
    // Neither a name nor a text is set beside it: shown() looks at those two first and would never
    // come to the error otherwise.
    field.m_error = error;
    return field;
}

// Gives the words that stand in the line for this field, trying the name first, then the text,
// then the error number. eventLine() calls it at each place the form names the field, so a field
// that is named twice is worked out twice.
QString LineField::shown() const
{
    // Only names are escaped. A file called "a", line break, "b" comes out as the four characters
    // a\nb, and the line stays one line.
    if (m_name)
        return printablePath(*m_name);
    // Text goes in exactly as it was given, backslashes and line breaks included. A path handed
    // over as text would therefore miss the escaping that a name gets.
    if (m_text)
        return *m_text;
    // strerror answers in the encoding of the locale, hence the local 8-bit conversion. The
    // conversion copies the words at once, which matters because a later strerror call may
    // overwrite them.
    return QString::fromLocal8Bit(std::strerror(m_error));
}

// The raw bytes of the name, without the escaping of shown(), so they still fit for use as a path.
// A field that holds a text or an error gives an empty array, which cannot be told from an empty
// name.
QByteArray LineField::name() const
{
    return m_name ? *m_name : QByteArray();
}

// Fills `form` in one pass from left to right: the text between the fields is copied, and each %1
// to %9 is replaced by the field of that number, counted from 1. What a field puts in is never
// scanned again, so a file name that contains "%2" stays as it is, which chained QString::arg
// calls would not ensure. `form` must not be null; a row without a preview or log line has a null
// there, so that has to be tested before the call.
QString eventLine(const char *form, LineFields fields)
{
    QString line;
    // Start of the form's text not yet copied; `at` runs ahead of it to the next "%". With "link
    // %1 -> %2", the first "%" is at offset 5: "link " and field 1 are added, and both pointers
    // move to offset 7. The next is at 11: " -> " and field 2 are added, and both stand at 13, the
    // end.
    const char *from = form;
    for (const char *at = std::strchr(form, '%'); at; at = std::strchr(at, '%')) {
        // Just one digit is read, so "%12" is field 1 followed by a "2". For a character below "1"
        // the difference is negative and wraps to a huge number, but the test below turns such a
        // character away before the index counts.
        const std::size_t index = static_cast<std::size_t>(at[1] - '1');
        // A "%" at the very end is followed by the terminating null, which is below "1", so
        // nothing beyond the form is read. A number higher than the fields given, such as "%3"
        // with two fields, stays visible in the line.
        if (at[1] < '1' || at[1] > '9' || index >= fields.size()) {
            ++at; // a "%" that stands for no field is the line's own
            continue;
        }
        line += QLatin1String(from, static_cast<int>(at - from));
        line += fields.begin()[index].shown();
        // Steps over the "%" and its digit with both pointers, so that the next copy starts behind
        // the field. After a "%" that is no field only `at` moves, and that "%" goes out with the
        // next piece of text.
        from = at += 2;
    }
    // The rest after the last field, or the whole form when it names none.
    return line + QLatin1String(from);
}

// Only exactly 1 takes the singular: 1 gives "1 link made", while 0 gives "0 links made".
QString counted(int number, const char *singular, const char *plural)
{
    return QString::number(number) + QLatin1Char(' ') +
           QLatin1String(number == 1 ? singular : plural);
}

// The line on what was linked, with zero counts written out too, so its shape does not change from
// run to run. It may begin "2 applications linked, 1 passed over; 1 link made, 0 replaced". The
// failed count covers blocked links as well, and the passed-over count untrusted applications,
// because those events share a tally in the table.
QString summaryCounts(const RunCounts &counts)
{
    return counted(counts.of(Tally::ApplicationsLinked), "application linked",
                   "applications linked") +
           QStringLiteral(", ") + QString::number(counts.of(Tally::ApplicationsPassedOver)) +
           QStringLiteral(" passed over; ") +
           counted(counts.of(Tally::LinksMade), "link made", "links made") + QStringLiteral(", ") +
           QString::number(counts.of(Tally::LinksReplaced)) + QStringLiteral(" replaced, ") +
           QString::number(counts.of(Tally::LinksAlreadyRight)) +
           QStringLiteral(" already right, ") + QString::number(counts.of(Tally::LinksKept)) +
           QStringLiteral(" kept because another file is there, ") +
           QString::number(counts.of(Tally::LinksFailed)) + QStringLiteral(" failed; ") +
           QString::number(counts.of(Tally::Untrusted)) + QStringLiteral(" untrusted");
}

// The counterpart of summaryCounts() for what was taken away, worded for a run that has done it or
// for one that only would. For one dangling link the two begin "1 dangling link swept" and "1
// dangling link to sweep".
QString removalCounts(const RunCounts &counts, Tense tense)
{
    // Any tense but Done gets the wording of what is still to come.
    const bool done = tense == Tense::Done;
    // Keeps number and tense apart: the count picks the noun, the tense the verb after it. With 3
    // and Done, the third part reads "3 other links removed", otherwise "3 other links to remove".
    const auto removed = [&](Tally tally, const char *singular, const char *plural,
                             const char *past, const char *future) {
        return counted(counts.of(tally), singular, plural) + QLatin1Char(' ') +
               QLatin1String(done ? past : future);
    };
    // Dangling and autostart links have tallies of their own. "Other" stands for LinksRemoved,
    // which the table shares among stale, untrusted, unlinked and passed-over links, aliases,
    // links of gone applications and links that gave way to a directory. A removal event given a
    // new tally would be absent from this line until a part is added for it.
    return removed(Tally::DanglingLinks, "dangling link", "dangling links", "swept", "to sweep") +
           QStringLiteral(", ") +
           removed(Tally::AutostartLinksWithdrawn, "autostart link", "autostart links", "withdrawn",
                   "to withdraw") +
           QStringLiteral(", ") +
           removed(Tally::LinksRemoved, "other link", "other links", "removed", "to remove") +
           QStringLiteral(", ") +
           removed(Tally::EmptyDirectoriesRemoved, "empty directory", "empty directories",
                   "removed", "to remove");
}
