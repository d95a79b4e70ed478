#pragma once

#include "exposure/place_actions.h"
#include "system/effects.h"

/// The effects of a real run: every change is made.
class SystemEffects : public Effects
{
public:
    PlaceEffects &places() override { return m_places; }
    CommandEnd sweep(const QString &directory) override;
    void refresh() override;

private:
    PlaceActions m_places;
};
