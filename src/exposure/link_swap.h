#pragma once

#include "system/effects.h"
#include "system/place_look.h"

#include <QByteArray>

/// The hidden name, in the same directory, under which a link for the place `name` is prepared.
QByteArray stagingNameFor(const char *name);

/// True when `name` has the form of a staging name: ".entrylinker-", 16 hexadecimal digits,
/// ".new".
bool isStagingName(const char *name);

/// Makes `place` a symbolic link holding `content` while `ours` holds for what stands there. The
/// new link is swapped in with one exchange, so the place is never empty, and the old entry is
/// looked at again with `ours` once it is out of the way: one that is not ours after all is put
/// back. The place is noted in the run lock first, so a kill leaves nothing the next run does not
/// clear.
Replacement replaceLinkPlace(const QByteArray &content, const LinkPlace &place,
                             const PlacePredicate &ours);

/// Removes what stands at `place` if `ours` holds for it once it has been moved aside under its
/// staging name, so that nothing put there meanwhile is lost; otherwise puts it back. 0 when it
/// was removed; ENOENT when nothing was there; EEXIST when it was not ours; another errno when a
/// step failed.
int removeLinkIfStill(const LinkPlace &place, const PlacePredicate &ours);

/// Deals with what an interrupted run may have left under the staging name of `place`: removes
/// it if `ours` holds for it, else returns it to the place. 0 when nothing is left there;
/// ENOENT when there was nothing to deal with; another errno when a step failed.
int settleStagingName(const LinkPlace &place, const PlacePredicate &ours);
