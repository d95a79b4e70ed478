#pragma once

// The seam between deciding and doing: the phases call these effects and never ask which kind
// they have. A real run's effects change the system; a dry run's record what would change, over
// the system as it stands, so that later looks of the same run see it, and tell it.

#include "system/directories_beneath.h"
#include "system/place_look.h"
#include "system/shell_command.h"

#include <QByteArray>
#include <QString>

/// How a replacement ended.
enum class ReplaceResult {
    Replaced, ///< the link is in place
    Kept,     ///< what stood there turned out not to be this program's, and stays
    Failed,   ///< the link could not be put in place; `error` says why
};

/// The outcome of a replacement.
struct Replacement {
    ReplaceResult result;
    int error = 0;
};

/// What the mirroring does to link places. A run chooses, once, an implementation that acts or
/// one that records and tells; the code that decides never asks which it has.
class PlaceEffects
{
public:
    virtual ~PlaceEffects() = default;

    /// The directory `path.left(length)` of `tree`; one that acts makes what is missing. An
    /// fd of -1 with error 0 is a directory that does not exist yet but will: empty.
    virtual DirectoriesBeneath::Opened openDirectory(DirectoriesBeneath &tree,
                                                     const QByteArray &path, PathIndex length) = 0;
    /// What stands at the place.
    virtual PlaceLook look(const LinkPlace &place) = 0;
    /// True when the link at the place leads nowhere.
    virtual bool dangling(const LinkPlace &place) = 0;
    /// Makes the link holding `content` at the empty place; 0, or the errno.
    virtual int makeLink(const LinkPlace &place, const QByteArray &content) = 0;
    /// Puts the link holding `content` in the place of what stands there, while `ours` holds.
    virtual Replacement replaceLink(const LinkPlace &place, const QByteArray &content,
                                    const PlacePredicate &ours) = 0;
    /// Removes what stands at the place if `ours` holds for it; 0, ENOENT when nothing is there,
    /// EEXIST when it is not ours, or the errno of the step that failed.
    virtual int removeLink(const LinkPlace &place, const PlacePredicate &ours) = 0;
    /// Settles what a killed run left under the place's staging name; 0, ENOENT when nothing
    /// is there, or the errno of the step that failed.
    virtual int settleStagingName(const LinkPlace &place, const PlacePredicate &ours) = 0;
    /// Removes the empty directory at the place (rmdir); 0, or the errno (ENOTEMPTY when
    /// something is in it).
    virtual int removeEmptyDirectory(const LinkPlace &place) = 0;
    /// True when what the system shows at `path` is gone by now, removed or replaced by a link
    /// the run made there; the system as it is has no record of that.
    virtual bool removedByNow(const QByteArray &) { return false; }
    /// True when the directory `path` gets an entry that it does not have yet.
    virtual bool gainsEntries(const QByteArray &) { return false; }
};

/// Everything a run does to the system: the link places, the sweep and the refresh.
class Effects
{
public:
    virtual ~Effects() = default;

    /// What is done to link places.
    virtual PlaceEffects &places() = 0;
    /// Deletes the dangling links under `directory`, as sweepDanglingLinks has "find" do; tells
    /// how find ended (a preview's always finishes).
    virtual CommandEnd sweep(const QString &directory) = 0;
    /// Has the cache tools rebuild their caches.
    virtual void refresh() = 0;
};
