#ifdef SIMULATOR_LIBRARY
#include "simulatorlibrary.h"
#endif

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Root and CI have no runtime folder of their own.
    QTemporaryDir runtimeDir;
    setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);
    // Results of the runs that tests make go to a database of their own, never the user's.
    setenv("XDG_DATA_HOME", runtimeDir.filePath("data").toLocal8Bit().constData(), 1);
    // Windows remember their places in settings of their own, never the user's.
    setenv("XDG_CONFIG_HOME", runtimeDir.filePath("config").toLocal8Bit().constData(), 1);
    setenv("BRISCA_DB", runtimeDir.filePath("results.sqlite").toLocal8Bit().constData(), 1);
    // Tests run side by side, and beside stations: each test program has its own station lock,
    // and no settings file of the machine's or the user's.
    setenv("BRISCA_STATION_LOCK", runtimeDir.filePath("station.lock").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", runtimeDir.filePath("config").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_DIRS", runtimeDir.filePath("system-config").toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
#ifdef SIMULATOR_LIBRARY
    // The programs whose tests drive boards.
    if (!LoadSimulatorLibrary())
        return 1;
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
