#pragma once

#include "exposure/mirror_state.h"
#include "system/place_look.h"
#include "system/run_report.h"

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

/// The outcome of one place.
struct LinkResult {
    LinkOutcome outcome;
    int error = 0;             ///< the errno, for LinkOutcome::Failed
    QByteArray blocker = {};   ///< the symbolic link in the way, when that is why it failed
    bool leftToLater = false;  ///< a later application's link stands there, and was left to it
    bool atADirectory = false; ///< an alias's place, where a directory stands: decided later
    bool belowAPackagesLink = false; ///< a link a package ships is on the way: nothing placed
};

/// The life of the current entry's place: its directory opened, one look, the decision, the one
/// effect; an own directory in the way (an entry that was one) is cleared first. Told to the
/// report, and held in the run's plan, unless it is left to a later application's link (then it
/// waits in MirrorContext::leftToLater) or is an alias's where a directory stands (then it waits
/// in MirrorContext::aliasesAtDirectories).
LinkResult linkEntry(Mirror &mirror);

/// Once every application is exposed: each place an earlier application left to a later one's
/// link is its after all where the later one neither placed nor confirmed it (its walk refused
/// the entry), so that one run settles it as a fresh one would; then each alias whose place is a
/// directory is settled there. Then the plan is sealed.
void settleLeftPlaces(MirrorContext &context);
