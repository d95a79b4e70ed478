#pragma once

#include "system/place_look.h"

#include <QByteArray>

/// How a replacement ended.
enum class ReplaceResult {
    Replaced, ///< the link is in place
    Kept,     ///< what stood there turned out not to be this program's, and stays
    Failed,   ///< the link could not be put in place; `error` says why
};

/// The outcome of a replacement.
struct Replacement {
    ReplaceResult result;
    int error = 0; ///< the errno, for ReplaceResult::Failed
};

/// How a removal, or the settling of a staging name, ended.
enum class RemovalEnd {
    Gone,             ///< it was ours, and is removed
    NothingThere,     ///< nothing stood there
    NotOurs,          ///< it was not ours after all, and stands where it stood
    LeftoverInTheWay, ///< what a killed run left under the staging name could not be settled
    Failed,           ///< a step failed; `error` says which errno
};

/// The outcome of a removal.
struct Removal {
    RemovalEnd end;
    int error = 0; ///< the errno, for RemovalEnd::Failed and RemovalEnd::LeftoverInTheWay

    /// True when what stood there is gone.
    bool gone() const { return end == RemovalEnd::Gone; }
};

/// The hidden name, in the same directory, under which a link for the place `name` is prepared.
QByteArray stagingNameFor(const char *name);

/// True when `name` has the form of a staging name: ".entrylinker-", 16 hexadecimal digits,
/// ".new".
bool isStagingName(const char *name);

/// Makes `place` a symbolic link holding `content`, with the program's mark, while `ours` holds
/// for what stands there. The
/// new link is swapped in with one exchange, so the place is never empty, and the old entry is
/// looked at again with `ours` once it is out of the way: one that is not ours after all is put
/// back. The place is noted in the run lock first, so a kill leaves nothing the next run does not
/// clear.
Replacement replaceLinkPlace(const QByteArray &content, const LinkPlace &place,
                             const PlacePredicate &ours);

/// Removes what stands at `place` if `ours` holds for it once it has been moved aside under its
/// staging name, so that nothing put there meanwhile is lost; otherwise puts it back.
Removal removeLinkIfStill(const LinkPlace &place, const PlacePredicate &ours);

/// Deals with what an interrupted run may have left under the staging name of `place`: removes
/// it if `ours` holds for it (Gone), else returns it to the place (NotOurs).
Removal settleStagingName(const LinkPlace &place, const PlacePredicate &ours);
