#pragma once

#include "system/packaged_paths.h"
#include "system/place_look.h"

#include <QByteArray>

/// True when a link holding `content` at `linkPath` leads into the applications root, judged by
/// its content alone.
bool leadsIntoApplications(const QByteArray &content, const QByteArray &linkPath);

/// The entries directory, with its "/", that a link holding `content` at `linkPath` leads into
/// ("/opt/apps/ID/entries/"); empty when it leads elsewhere.
QByteArray entriesDirectoryOf(const QByteArray &content, const QByteArray &linkPath);

/// True when a link holding `content` at `linkPath` (absolute, clean) has the exact shape of one
/// this program places: the content "/opt/apps/ID/entries/SUB/R" at TARGET(SUB) + "/R", for a
/// rule of the link plan whose source is SUB (any multiarch directory for the input-method
/// plug-ins).
bool hasOwnShape(const QByteArray &content, const QByteArray &linkPath);

/// Whose a symbolic link is.
enum class LinkOwner {
    Program, ///< this program's: it may be replaced or removed
    Package, ///< it would be this program's, but a package ships it (or dpkg cannot tell)
    Other,   ///< a package's or an administrator's by its form: it stays
};

/// Where the ownership rule is asked.
enum class OwnershipAt {
    Elsewhere,        ///< a removal: only the mark or the program's shape make it its own
    WhereTheLinkGoes, ///< the place a link of the program's needs: a dangling link is taken too
    /// A staging name whose place is not known: what the program made or moved aside there, a
    /// link into the applications root or one leading nowhere.
    StagingName,
};

/// The ownership rule for the link holding `content` at `linkPath`: the program's when it carries
/// the mark (`marked`); unmarked (older than the mark), when it has the program's exact shape or,
/// `at` the place a link of the program's needs, `dangling` says it leads nowhere (under a staging
/// name: it leads nowhere or into the applications root), and no package
/// ships it (dpkg is asked only then, once per run). Anything else, even a byte-equal copy or a
/// link to the same file, may belong to a package or an administrator.
LinkOwner ownerOfLink(const QByteArray &content, const QByteArray &linkPath, bool marked,
                      bool dangling, OwnershipAt at, PackagedPaths &packages);

/// True when a link that a package ships, leading to `leadsTo` (absolute, clean), stays the
/// package's: unless a user other than root can change something on the way to it, or at it.
bool packagedLinkStays(const QByteArray &leadsTo);

/// The ownership rule as a predicate on what stands under a name, read on the system as it is,
/// for the swap to ask again of what it moved: a link that carries the mark, has the program's
/// shape for `linkPath` (kept by reference) or, `at` the place a link needs, leads nowhere. What
/// dpkg said of the place was asked before and does not change with what stands there.
PlacePredicate ownLinkRule(const QByteArray &linkPath, OwnershipAt at);
