#pragma once

#include <QByteArray>

/// Why the links of a source tree go.
enum class WithdrawnBecause {
    Untrusted,           ///< a user other than root can change the tree
    AutostartNotGranted, ///< its owner's record does not grant the autostart permission
};

/// A source tree that may no longer be linked, with where it was mirrored: every link of this
/// program's at `linkDir` + "/" + X that holds exactly `sourceDir` + "/" + X is to go, whatever
/// stands at the source now. Carried out from the target side, by the clearing walk, so the tree
/// itself is never walked.
struct Withdrawal {
    QByteArray linkDir;   ///< absolute, clean
    QByteArray sourceDir; ///< absolute, as the links hold it
    WithdrawnBecause because = WithdrawnBecause::Untrusted;
};
