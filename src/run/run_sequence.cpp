#include "run/run_sequence.h"

#include "exposure/app_catalogue.h"
#include "exposure/link_plan.h"

#include <QDebug>

void runAllPhases()
{
    {
        // The catalogue lives only as long as the exposure phase needs it.
        const AppCatalogue catalogue = loadAppCatalogue();
        for (const AppRecord &record : catalogue)
            exposeApplication(record);
    }
    qInfo() << kBannerLine;
}
