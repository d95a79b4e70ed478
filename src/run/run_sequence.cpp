#include "run/run_sequence.h"

#include "exposure/app_catalogue.h"
#include "exposure/link_plan.h"
#include "run/open_file_limit.h"
#include "upkeep/cache_refresh.h"
#include "upkeep/dangling_sweep.h"

#include <QDebug>

void runAllPhases()
{
    // The walk holds one directory open per level: a deep tree must not run out of descriptors.
    raiseOpenFileLimit();
    // Sweeping first means links made by this run are never swept by it.
    sweepAllDanglingLinks();
    {
        // The catalogue lives only as long as the exposure phase needs it.
        const AppCatalogue catalogue = loadAppCatalogue();
        for (const AppRecord &record : catalogue)
            exposeApplication(record);
    }
    qInfo() << kBannerLine;
    refreshSystemCaches();
}
