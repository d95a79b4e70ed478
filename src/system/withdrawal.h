#pragma once

#include <QByteArray>
#include <cstddef>

/// Why a link of this program's is removed.
enum class LinkRemoved {
    NoLongerAFile,       ///< its entry is a directory, a link to one, or nothing to link now
    Untrusted,           ///< a user other than root can change its entry
    AutostartNotGranted, ///< its owner's record does not grant the autostart permission
    Dangling,            ///< it leads nowhere, where the sweep does not reach or did not finish
    NeededAsADirectory,  ///< a link to a directory where another application's files need one
    Unlinked,            ///< every link of this program's is taken away
};

/// How many reasons there are; Unlinked stays last.
constexpr std::size_t kLinkRemovedReasons = static_cast<std::size_t>(LinkRemoved::Unlinked) + 1;

/// A source tree that may no longer be linked, with where it was mirrored: every link of this
/// program's at `linkDir` + "/" + X that holds exactly `sourceDir` + "/" + X is to go, whatever
/// stands at the source now. Carried out from the target side, by the clearing walk, so the tree
/// itself is never walked.
struct Withdrawal {
    QByteArray linkDir;                           ///< absolute, clean
    QByteArray sourceDir;                         ///< absolute, as the links hold it
    LinkRemoved because = LinkRemoved::Untrusted; ///< Untrusted, AutostartNotGranted or Unlinked
};
