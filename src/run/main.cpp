#include "run/run_sequence.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    {
        QCoreApplication application(argc, argv);
        runAllPhases();
    }
    // Whatever failed was carried past; callers such as package hooks must never see a failure.
    return 0;
}
