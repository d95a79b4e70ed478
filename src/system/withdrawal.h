#pragma once

#include <QByteArray>

/// A source tree that may no longer be linked (a user other than root can change it), with where
/// it was mirrored: every link of this program's at `linkDir` + "/" + X that holds exactly
/// `sourceDir` + "/" + X is to go, whatever stands at the source now. Carried out from the target
/// side, so the untrusted tree is never walked.
struct Withdrawal {
    QByteArray linkDir;   ///< absolute, clean
    QByteArray sourceDir; ///< absolute, as the links hold it
};
