#pragma once

// The seam between deciding and doing: the phases read target directories and act on them only
// through these effects, and never ask which kind they have. A real run's effects read the system
// and change it; a dry run's read the system as the run would have left it by then, record what
// would change, and tell it. The two live side by side in this folder, and nowhere else is the
// mode named.

#include "system/directories_beneath.h"
#include "system/link_swap.h"
#include "system/place_look.h"
#include "system/run_lock.h"
#include "system/run_report.h"
#include "system/shell_command.h"
#include "system/teller.h"
#include "system/tree_walk.h"

#include <QByteArray>
#include <QString>
#include <memory>

/// What the phases read of link places and do to them. The reads (as a DirectoryReader too)
/// see every change made or recorded before them in the same run.
class PlaceEffects : public DirectoryReader
{
public:
    /// The directory `path.left(length)` of `tree`; one that acts makes what is missing. An
    /// fd of -1 with error 0 is a directory that does not exist yet but will: empty.
    virtual DirectoriesBeneath::Opened openDirectory(DirectoriesBeneath &tree,
                                                     const QByteArray &path, PathIndex length) = 0;
    /// What stands at the place.
    virtual PlaceLook look(const LinkPlace &place) = 0;
    /// True when the link at the place leads nowhere.
    virtual bool dangling(const LinkPlace &place) = 0;
    /// True when `entryPath`, followed, reaches the very file that the link at the place leads
    /// to: an entry that is itself a way to its place.
    virtual bool leadsToTheSameFile(const LinkPlace &place, const QByteArray &entryPath) = 0;
    /// True when the link at the place leads to a directory.
    virtual bool leadsToADirectory(const LinkPlace &place) = 0;
    /// True when the link at the place carries the mark of a link this program placed.
    virtual bool marked(const LinkPlace &place) = 0;
    /// Makes the link holding `content` at the empty place, with the program's mark; 0, or the
    /// errno.
    virtual int makeLink(const LinkPlace &place, const QByteArray &content) = 0;
    /// Puts the link holding `content` in the place of what stands there, while `ours` holds.
    virtual Replacement replaceLink(const LinkPlace &place, const QByteArray &content,
                                    const PlacePredicate &ours) = 0;
    /// Removes what stands at the place if `ours` holds for it.
    virtual Removal removeLink(const LinkPlace &place, const PlacePredicate &ours) = 0;
    /// Settles what a killed run left under the place's staging name.
    virtual Removal settleStagingName(const LinkPlace &place, const PlacePredicate &ours) = 0;
    /// Removes the empty directory at the place (rmdir); 0, or the errno (ENOTEMPTY when
    /// something is in it).
    virtual int removeEmptyDirectory(const LinkPlace &place) = 0;
};

/// Everything a run does to the system: the link places, its turn and its end.
class Effects
{
public:
    virtual ~Effects() = default;

    /// What is read of and done to link places.
    virtual PlaceEffects &places() = 0;
    /// How this kind of run tells what it decides and does, for the run's report.
    virtual Teller &teller() = 0;
    /// The run's turn: the lock that real runs take one after another, or none (a dry run
    /// changes nothing and takes none; nor can a run that is not root's); what stands in its way
    /// is told to `report`.
    virtual std::unique_ptr<RunLock> takeTurn(RunReport &report) = 0;
    /// The run's last steps: the summary, the banner and the cache tools, in the order its kind
    /// has them; `linked` false (the links were taken away) tells that instead of the banner.
    virtual void end(RunReport &report, bool linked) = 0;
};

/// The effects of a real run (`preview` false), or of a dry run; `check`, a dry run whose lines
/// begin with its status.
std::unique_ptr<Effects> effectsFor(bool preview, bool check);
