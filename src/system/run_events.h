#pragma once

// What a run can tell, as the rows of one table: for each kind of event, the summary counter it
// adds to, the preview's line and the operator's log line with its level. The lines are forms
// whose %1, %2, %3 stand for the event's fields, filled in only by a teller that writes the line,
// so an event nobody reads (a link made in a real run) costs no text. The table decides what is
// said; a teller (src/system/teller.h) decides where.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <initializer_list>

/// Every kind of event a run tells or counts; the fields its lines are made of follow each.
enum class RunEvent {
    LinkMade,                    ///< an empty place now holds the link: the place, the entry
    LinkReplaced,                ///< a link of this program's was replaced: the place, the entry
    LinkAlreadyRight,            ///< the right link was there: the place, the entry
    LinkKept,                    ///< someone else's file stays at the place: the place, the entry
    LinkFailed,                  ///< the link could not be made: the place, the entry, the errno
    LinkBlocked,                 ///< a symbolic link is on the way: the place, the entry, the link
    StaleLinkRemoved,            ///< a link whose entry is no longer a file went: the link
    UntrustedLinkRemoved,        ///< a link whose entry is not trusted went: the link
    StaleLinkNotRemoved,         ///< such a link could not go: the link, the errno
    Untrusted,                   ///< a path someone other than root can change: it, who
    LeftoverCleared,             ///< what an interrupted run left, cleared: the path
    LeftoverKept,                ///< a staging name's entry that is not ours, kept: the path
    LeftoverNotCleared,          ///< what an interrupted run left, not cleared: the path, the errno
    AppidNamesAnotherDirectory,  ///< a record's appid names other entries: the directory, the appid
    SourceRefused,               ///< a source tree leading into a target: the tree, where it leads
    DanglingLinkRemoved,         ///< a dangling link of ours, swept or removed: the link
    EmptyDirectoryRemoved,       ///< an empty directory of ours, removed: the directory
    AutostartLinkWithdrawn,      ///< an autostart link without permission, removed: the link
    AutostartLinkNotWithdrawn,   ///< such a link that could not be removed: the link, the errno
    UntrustedLinkNotRemoved,     ///< a link whose entry is not trusted could not go: it, the errno
    DanglingLinkNotRemoved,      ///< a dangling link of ours that could not go: it, the errno
    LinkRemovalHeldUp,           ///< a link that could not go for a leftover: it, the errno
    EmptyDirectoryNotRemoved,    ///< an empty directory of ours that could not go: it, the errno
    DirectoryLinkGaveWay,        ///< a directory link of ours removed for files there: the link
    DirectoryLinkNotRemoved,     ///< such a link that could not go: the link, the errno
    LinkUnlinked,                ///< a link of ours taken away with all the others: the link
    LinkNotUnlinked,             ///< such a link that could not go: the link, the errno
    AliasRemoved,                ///< a directory alias of ours no application places: it
    AliasNotRemoved,             ///< such an alias that could not go: the alias, the errno
    GoneApplicationsLinkRemoved, ///< a link into an application that is gone, removed: it
    GoneApplicationsLinkNotRemoved, ///< such a link that could not go: the link, the errno
    PassedOverLinkRemoved,          ///< a link into an application passed over, removed: it
    PassedOverLinkNotRemoved,       ///< such a link that could not go: the link, the errno
    StaleLinksRemovedBelow,     ///< stale links gone, past a hundred in one directory: count, it
    UntrustedLinksRemovedBelow, ///< the same, of links whose entries are not trusted
    AutostartWithdrawnBelow,    ///< the same, of autostart links without permission
    DanglingLinksRemovedBelow,  ///< the same, of dangling links of ours
    DirectoryLinksGaveWayBelow, ///< the same, of directory links that gave way
    LinksUnlinkedBelow,         ///< the same, of links taken away with all the others
    AliasesRemovedBelow,        ///< the same, of directory aliases no longer placed
    GoneApplicationsLinksRemovedBelow, ///< the same, of links into applications that are gone
    PassedOverLinksRemovedBelow,       ///< the same, of links into applications passed over
    PackagedPlaceKept,          ///< a package's link at a link's place stays: the place, the entry
    PackagedLinkKept,           ///< a link a package ships, where a link of ours would go: it
    AliasKeptForPackage,        ///< an alias of ours no one places, with a package's files
                                ///< listed through it: the alias
    PackagedLinkUntrusted,      ///< a package's link whose entry is not trusted: it, the package
    PackagesUnknown,            ///< dpkg could not tell what its packages ship: why
    SweepUnfinished,            ///< a directory whose find did not finish: it, how find ended
    DirectoryNotEntered,        ///< a source directory the walk could not open: it, the errno
    DirectoryLinkSkipped,       ///< a source's link to a directory, not placed: it, why
    LinkUnresolvable,           ///< a source's link that loops or holds too many: it
    AliasNotUnfolded,           ///< an alias at a directory, too much to link one by one: it, why
    DirectoryNotListed,         ///< a source directory not listed whole: it, the errno
    ApplicationsRootUnreadable, ///< the applications root not listed: it, the errno
    ApplicationPassedOver,      ///< an application not linked: its directory, why
    ApplicationUntrusted,       ///< an application not linked as untrusted: the path, who
    ApplicationLinked,          ///< an application whose entries were linked: nothing
    NotRunningAsRoot,           ///< a real run that is not root's: nothing
    WaitingForTheLock,          ///< another run holds the lock, this one waits: the lock
    RunningWithoutTheLock,      ///< a real run that could not take the lock: the lock, why
    HostTripletFallback,        ///< the compiler cut short: its command, how, the triplet
    EntriesUnlinked,            ///< every link taken away, in the banner's place: nothing
    RefreshNotStarted,          ///< a cache tool not started: its command, the one running
    RefreshToolMissing,         ///< a cache tool that is not installed: its command
    RefreshKilled,              ///< a cache tool killed at its limit: its command
    RefreshToolWrote,           ///< a line a cache tool wrote on standard error: its command, it
    RefreshLinesDropped,        ///< a cache tool's lines past those kept: its command, how many
    RefreshToolFailed,          ///< a cache tool that ended with a failure: its command, how
    LastRefreshComplained,      ///< the last real run's cache tools complained: how many times
    PreviewUnwritten,           ///< a preview's lines could not all be written: the errno
    RefreshCommand,             ///< a refresh command line: the line, as it is run
};

/// How many kinds of event there are; RefreshCommand stays last.
constexpr std::size_t kRunEvents = static_cast<std::size_t>(RunEvent::RefreshCommand) + 1;

/// The counters of a run's summary.
enum class Tally {
    None,                    ///< an event that is not counted
    ApplicationsLinked,      ///< applications whose entries were linked
    ApplicationsPassedOver,  ///< applications not linked, untrusted ones too
    LinksMade,               ///< links made at empty places
    LinksReplaced,           ///< links of this program's replaced
    LinksAlreadyRight,       ///< places that were right already
    LinksKept,               ///< places kept because another file is there
    LinksFailed,             ///< links that could not be made
    Untrusted,               ///< paths found untrusted, each once
    DanglingLinks,           ///< dangling links of this program's swept or removed
    LinksRemoved,            ///< other links of this program's removed (stale, untrusted, unlinked)
    AutostartLinksWithdrawn, ///< autostart links removed with their permission
    EmptyDirectoriesRemoved, ///< empty directories of this program's removed
};

/// What an event says of the system, for a monitor asking whether a run is due or someone must
/// look.
enum class Bearing {
    None,      ///< neither: it tells how things stand
    Change,    ///< the run changes something (a preview: would change)
    Attention, ///< something stays as it should not, or was not looked at: someone must look
    Failure,   ///< the run could not do what it is for: a preview that could not be told
};

/// What a run has counted, by tally, and how many of its events changed something or need
/// attention.
class RunCounts
{
public:
    /// One more of `tally` (Tally::None counts nothing), with its `bearing`.
    void add(Tally tally, Bearing bearing)
    {
        if (tally != Tally::None)
            ++m_numbers[static_cast<std::size_t>(tally)];
        m_changes += bearing == Bearing::Change ? 1 : 0;
        m_attentions += bearing == Bearing::Attention ? 1 : 0;
        m_failed = m_failed || bearing == Bearing::Failure;
    }
    /// How many of `tally` there were.
    int of(Tally tally) const { return m_numbers[static_cast<std::size_t>(tally)]; }
    /// How many events changed something.
    int changes() const { return m_changes; }
    /// How many events need someone to look.
    int attentions() const { return m_attentions; }
    /// True once an event changed something.
    bool changed() const { return m_changes > 0; }
    /// True once an event needs someone to look.
    bool needsAttention() const { return m_attentions > 0; }
    /// True once the run failed at what it is for.
    bool failed() const { return m_failed; }

private:
    std::array<int, static_cast<std::size_t>(Tally::EmptyDirectoriesRemoved) + 1> m_numbers{};
    int m_changes = 0;
    int m_attentions = 0;
    bool m_failed = false;
};

/// One row of the table: what an event adds to the summary and how each teller says it.
struct EventRow {
    RunEvent event;        ///< the event; a row's place in the table is its event's value
    Tally tally;           ///< the counter it adds one to, or Tally::None
    Bearing bearing;       ///< what it says of the system
    const char *preview;   ///< the preview's line, %N standing for the Nth field; nullptr: none
    QtMsgType level;       ///< the level of the operator's log line
    const char *log;       ///< the operator's log line, in the same way; nullptr: none
    bool afterFailureLine; ///< the long-standing "link failed" line comes before the log line
};

/// The row of `event`.
const EventRow &eventRow(RunEvent event);

/// One field of an event's line: a name, shown through printablePath, a text shown as it is, or an
/// errno shown as its description. It refers to what it is made from, for the teller's call only.
class LineField
{
public:
    /// A name: a path or an application's directory.
    LineField(const QByteArray &name) : m_name(&name) {}
    /// A text: a reason or a command line.
    LineField(const QString &text) : m_text(&text) {}
    /// An errno.
    static LineField error(int error);

    /// The field as a line shows it.
    QString shown() const;
    /// The name's bytes; empty for any other field.
    QByteArray name() const;

private:
    LineField() = default;

    const QByteArray *m_name = nullptr;
    const QString *m_text = nullptr;
    int m_error = 0;
};

/// An event's fields, in the order its forms number them.
using LineFields = std::initializer_list<LineField>;

/// `form` with each %N replaced by the Nth of `fields`, shown; in one pass, so that a "%1" in a
/// field stays as it is.
QString eventLine(const char *form, LineFields fields);

/// `number` with the noun that goes with it: "1 link made", "2 links made".
QString counted(int number, const char *singular, const char *plural);

/// What both summaries begin with: the applications, the links and the untrusted paths.
QString summaryCounts(const RunCounts &counts);

/// Whether a summary tells what a run did or what it would do.
enum class Tense {
    Done,     ///< "2 dangling links swept"
    Foreseen, ///< "2 dangling links to sweep"
};

/// What both summaries go on with: what was removed, in `tense`.
QString removalCounts(const RunCounts &counts, Tense tense);
