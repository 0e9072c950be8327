// The device library chosen at start: every file that cannot serve is refused in one line that
// names it, and the table in force stays as it was.
#include "devicelibrary.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <elf.h>

#include <gtest/gtest.h>

namespace {

// The path comes from the build as a macro. This library is both the source of the foreign copy
// and the one that must still be in force after each refusal.
const QString Simulator = QStringLiteral(SIMULATOR_LIBRARY);

// The simulator's own bytes, marked as built for another machine.
QString ForeignLibrary(const QTemporaryDir& dir)
{
    QFile simulator(Simulator);
    EXPECT_TRUE(simulator.open(QIODevice::ReadOnly));
    QByteArray bytes = simulator.readAll();
    const uint16_t machine = EM_AARCH64;
    // The replacement is as long as the field it overwrites, so the later ELF fields keep their
    // offsets and only the machine differs. EM_AARCH64 is 183, the number the expected message
    // shows.
    bytes.replace(offsetof(Elf64_Ehdr, e_machine), sizeof machine, reinterpret_cast<const char*>(&machine), sizeof machine);
    QFile foreign(dir.filePath("libforeign.so"));
    EXPECT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write(bytes);
    // The local QFile closes as the function returns, so the bytes are on disk before the caller
    // uses the path.
    return foreign.fileName();
}

TEST(DeviceLibrary, RefusesAFileThatCannotServeInOneLineNamingIt)
{
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    // Closing flushes the text to disk; left in QFile's buffer, it would leave the loader an empty
    // file to look at.
    text.close();
    const QString lacking = QStringLiteral(LACKING_LIBRARY);
    const QString foreign = ForeignLibrary(dir);
    struct TRow {
        const char* name;
        QString path;
        QString error;
    } rows[] = {
        {"missing", dir.filePath("libnone.so"), "the device library " + dir.filePath("libnone.so") + " does not exist"},
        {"a folder", dir.path(), "the device library " + dir.path() + " is a folder, not a shared library"},
        {"a text file", text.fileName(), "the device library " + text.fileName() + " is not a shared library"},
        {"another machine", foreign,
         "the device library " + foreign + " is a library for another machine (ELF machine 183, class 2; this program: "
                                           "machine 62, class 2)"},
        {"a function lacking", lacking, "the device library " + lacking + " lacks the function DIO_StreamFrame"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        EXPECT_FALSE(board::LoadDeviceLibrary(row.path, error));
        EXPECT_EQ(error.toStdString(), row.error.toStdString());
        // The simulator the tests loaded stays in force.
        EXPECT_EQ(board::LoadedDeviceLibrary(), Simulator);
        EXPECT_NE(board::Device().DIO_StreamFrame, nullptr);
    }
}

TEST(DeviceLibrary, TheProgramRefusesBeforeAnyRunWithExitStatusTwo)
{
    // A separate process shows the real exit status and both output streams, and leaves the table
    // loaded in the test process alone. The environment is a copy of the current one with just the
    // library path set.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("BRISCA_DEVICE_LIBRARY", QStringLiteral(LACKING_LIBRARY));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRISCA_PROGRAM), {"--run"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    // An empty standard output shows that the refusal came before a run could print its log.
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "brisca: the device library " LACKING_LIBRARY " lacks the function DIO_StreamFrame\n");
}

}  // namespace
