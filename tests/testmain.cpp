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
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
