#pragma once

#include <cstddef>

/// Why a link of this program's is removed.
enum class LinkRemoved {
    NoLongerAFile,         ///< its entry is gone, a directory, a link to one, or nothing to link
    Untrusted,             ///< a user other than root can change its entry or the way to it
    AutostartNotGranted,   ///< its owner's record does not grant the autostart permission
    Dangling,              ///< it leads nowhere: the sweep's
    NeededAsADirectory,    ///< a link to a directory where another application's files need one
    Unlinked,              ///< every link of this program's is taken away
    AliasNoLongerPlaced,   ///< a directory alias of its own that no application places now
    ApplicationGone,       ///< no application of the applications root has its entries
    ApplicationPassedOver, ///< its application is passed over: its info does not let it be linked
};

/// How many reasons there are; ApplicationPassedOver stays last.
constexpr std::size_t kLinkRemovedReasons =
    static_cast<std::size_t>(LinkRemoved::ApplicationPassedOver) + 1;
