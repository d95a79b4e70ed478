/*
 * Turns the preview flag into a concrete object that the caller owns through Effects.
 */
#include "effects/effects.h"

#include "effects/preview_effects.h"
#include "effects/system_effects.h"

std::unique_ptr<Effects> effectsFor(bool preview)
{
    if (preview)
        return std::make_unique<PreviewEffects>();
    return std::make_unique<SystemEffects>();
}
