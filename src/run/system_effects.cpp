#include "run/system_effects.h"

#include "upkeep/cache_refresh.h"
#include "upkeep/dangling_sweep.h"

void SystemEffects::sweep(const QString &directory)
{
    sweepDanglingLinks(directory);
}

void SystemEffects::refresh()
{
    refreshSystemCaches();
}
