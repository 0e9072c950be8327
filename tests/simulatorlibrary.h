#pragma once

// Fills the station's device table from the simulated board pair, as the program does at start.
// The program finds the simulator from its own folder; a test, a tool or a benchmark is told its
// path by the build (SIMULATOR_LIBRARY). Being the library the program links for the scenario
// and inspection API, it is loaded once: the table and the tests see the same boards.

#include "devicelibrary.h"

#include <cstdio>

inline bool LoadSimulatorLibrary()
{
    QString error;
    if (board::LoadDeviceLibrary(QStringLiteral(SIMULATOR_LIBRARY), error))
        return true;
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return false;
}
