/*
 * Turns the mode flags into one Effects object.
 */
#include "effects/effects.h"

#include "effects/preview_effects.h"
#include "effects/system_effects.h"

std::unique_ptr<Effects> effectsFor(bool preview, bool check)
{
    if (preview)
        return std::make_unique<PreviewEffects>(check);
    // `check` is ignored without `preview`.
    return std::make_unique<SystemEffects>();
}
