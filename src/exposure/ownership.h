#pragma once

#include "system/place_look.h"

#include <QByteArray>

/// True when a link holding `content` at `linkPath` leads into the applications root, judged by
/// its content alone: a link this program made, for this or another application.
bool leadsIntoApplications(const QByteArray &content, const QByteArray &linkPath);

/// The entries directory, with its "/", that a link holding `content` at `linkPath` leads into
/// ("/opt/apps/ID/entries/"); empty when it leads elsewhere.
QByteArray entriesDirectoryOf(const QByteArray &content, const QByteArray &linkPath);

/// The ownership rule for what `look` found at `linkPath`: a symbolic link into the applications
/// root, or one that `dangling` says leads nowhere. Anything else (a file, whatever its bytes, a
/// link to anywhere else, a directory) belongs to a package or an administrator.
bool isOwnLink(const PlaceLook &look, const QByteArray &linkPath, bool dangling);

/// The ownership rule as a predicate on what stands under a name, read on the system as it is,
/// for the swap to ask again of what it moved; `linkPath` (kept by reference) places relative
/// link contents.
PlacePredicate ownLinkRule(const QByteArray &linkPath);

/// What is to become of one link's place.
enum class PlaceAction {
    Right,   ///< the place is as it should be; nothing is written
    Make,    ///< the place is empty: make the link
    Replace, ///< a link of this program's, or a dangling one, stands there: replace it
    Keep,    ///< something of someone else's stands there, and stays
    Fail,    ///< the place cannot be looked at
};

/// What was found out about a place, from one look.
struct PlaceFacts {
    PlaceKind kind;             ///< what stands there
    bool holdsTheEntry;         ///< a link that leads to exactly the entry
    bool own;                   ///< the ownership rule holds for it
    bool entryLeadsThrough;     ///< the entry, followed, is the very file at the place
    bool laterApplicationsLink; ///< a live link into an application later in this run's order
};

/// The one decision per place; pure.
PlaceAction decidePlace(const PlaceFacts &facts);
