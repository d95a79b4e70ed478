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
