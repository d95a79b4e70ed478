/*
 * Implements the PlaceEffects interface on the real file system, adding no fields of its own, so
 * the callers that hold only a PlaceEffects reference need not know whether their steps are
 * carried out.
 */
#pragma once

#include "system/effects.h"

/// The link place effects that act on the system.
class PlaceActions : public PlaceEffects
{
public:
    DirectoriesBeneath::Opened openDirectory(DirectoriesBeneath &tree, const QByteArray &path,
                                             PathIndex length) override;
    PlaceLook look(const LinkPlace &place) override;
    bool dangling(const LinkPlace &place) override;
    int makeLink(const LinkPlace &place, const QByteArray &content) override;
    Replacement replaceLink(const LinkPlace &place, const QByteArray &content,
                            const PlacePredicate &ours) override;
    int removeLink(const LinkPlace &place, const PlacePredicate &ours) override;
    int settleStagingName(const LinkPlace &place, const PlacePredicate &ours) override;
    // Returns 0 once the directory is gone, otherwise the errno.
    int removeEmptyDirectory(const LinkPlace &place) override;
};
