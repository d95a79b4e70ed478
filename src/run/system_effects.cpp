/*
 * Forwards a real run's sweep and refresh, handing back the sweep's result unchanged.
 */
#include "run/system_effects.h"

#include "upkeep/cache_refresh.h"
#include "upkeep/dangling_sweep.h"

CommandEnd SystemEffects::sweep(const QString &directory)
{
    return sweepDanglingLinks(directory);
}

void SystemEffects::refresh()
{
    refreshSystemCaches();
}
