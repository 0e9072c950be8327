/*
 * Tests whether the station could work as it is set up, and prints one line per finding. The
 * checks run from the settings through the device library, the lock and the boards to the store
 * and its fallback folder, because later ones depend on earlier results. They share one list that
 * prints each line at once and remembers whether any failed, which decides the exit status.
 */
#include "stationcheck.h"

#include "databasesetting.h"
#include "detection.h"
#include "devicelibrary.h"
#include "guardedlibrary.h"
#include "recorder.h"
#include "resultsstore.h"
#include "stationlock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <bit>

namespace app {

namespace {

// Gathers the verdict while printing, so a check only has to report and need not return its
// result.
class TCheckList {
public:
    explicit TCheckList(QTextStream& out) : out_(out) {}

    void Say(bool ok, const QString& text)
    {
        // A library's or database's error text may span lines; escaping the breaks keeps one
        // finding to one line. The flush shows it before the next check, which may take long.
        out_ << (ok ? "ok      " : "FAILED  ") << QString(text).replace('\n', QStringLiteral("\\n")) << '\n';
        out_.flush();
        // Once false it stays false, whatever is reported later.
        allHeld_ = allHeld_ && ok;
    }
    bool AllHeld() const { return allHeld_; }

private:
    QTextStream& out_;
    bool allHeld_ = true;
};

void CheckSettings(const TCommandLine& line, TCheckList& list)
{
    if (!line.Settings.Error().isEmpty()) {
        list.Say(false, QStringLiteral("settings: ") + line.Settings.Error());
        return;
    }
    const QStringList read = line.Settings.FilesRead();
    list.Say(true, QStringLiteral("settings: ") +
                       (read.isEmpty() ? QStringLiteral("no settings file (looked for %1)").arg(TSettings::FilePaths().join(QStringLiteral(", ")))
                                       : QStringLiteral("read ") + read.join(QStringLiteral(", "))));
}

// The result is also returned, because the boards can be listed only through a loaded library.
bool CheckDeviceLibrary(const TCommandLine& line, TCheckList& list)
{
    QString error;
    const bool loaded = board::LoadDeviceLibrary(line.Settings.Value(setting::DeviceLibrary), error);
    list.Say(loaded, loaded ? QStringLiteral("device library %1: all %2 functions found")
                                  .arg(board::LoadedDeviceLibrary())
                                  .arg(board::DeviceFunctionCount)
                            : error);
    return loaded;
}

QString Slot(int32_t index)
{
    return QStringLiteral("index %1").arg(index);
}

// Reports a missing reference board or several boards under test as failures. A missing board
// under test is fine, since a station may stand idle between boards.
void CheckBoards(TCheckList& list)
{
    board::TGuardedLibrary library;
    board::TBoardSet boards;
    procedures::DetectBoards(library, boards);
    // Taken before the devices are closed; each set bit counts as one board, so a mask of binary
    // 101 gives 2.
    const uint32_t mask = library.GetDevices();
    library.CloseAllDevices();
    // Asked before the indexes are looked at: after a halt they would not say what is plugged in.
    if (library.Halted()) {
        list.Say(false, QStringLiteral("boards: the device library did not answer"));
        return;
    }
    if (boards.RefIndex == board::NoBoard) {
        list.Say(false, QStringLiteral("boards: no reference board seen (%1 board(s) in all)").arg(std::popcount(mask)));
        return;
    }
    if (boards.TestIndex == board::ManyBoards) {
        list.Say(false, QStringLiteral("boards: the reference board at %1, and more than one board under test").arg(Slot(boards.RefIndex)));
        return;
    }
    list.Say(true, QStringLiteral("boards: the reference board at %1, ").arg(Slot(boards.RefIndex)) +
                       (boards.TestIndex == board::NoBoard ? QStringLiteral("no board under test plugged in")
                                                           : QStringLiteral("a board under test at ") + Slot(boards.TestIndex)));
}

// Lists the boards only when no other station holds the lock, since opening them could disturb a
// run. Each way out reports why the boards were not listed.
void CheckLockAndBoards(const TCommandLine& line, bool libraryLoaded, TCheckList& list)
{
    // The second argument is true when the lock's path is the default one.
    TStationLock lock(line.Settings.Value(setting::StationLock), !line.Settings.IsSet(setting::StationLock));
    bool held = false;
    if (!lock.Probe(held)) {
        list.Say(false, lock.Error());
        list.Say(false, QStringLiteral("boards: not listed without the station lock"));
        return;
    }
    // A held lock counts as ok: it means a station is running, and the lock's own text says so.
    if (held) {
        list.Say(true, QStringLiteral("station lock: ") + lock.Error() + QStringLiteral("; its boards are not listed"));
        return;
    }
    list.Say(true, QStringLiteral("station lock %1: free").arg(lock.Path()));
    if (!libraryLoaded) {
        list.Say(false, QStringLiteral("boards: not listed without a device library"));
        return;
    }
    // The boards are listed under the lock, so that no station starts on them meanwhile.
    if (!lock.Acquire()) {
        // Another station may have taken the lock between Probe() and Acquire(), so a lock just
        // reported free can still fail here.
        list.Say(false, lock.Error());
        return;
    }
    CheckBoards(list);
}

// Creates a real file, which also finds a read-only or full file system that permission bits would
// not show. QTemporaryFile deletes it when the function returns. A folder that does not exist
// counts as not writable.
bool FolderWritable(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".brisca-check-XXXXXX")));
    return probe.open();
}

// A store file that does not exist yet is judged by its folder; any other store is opened and
// written to.
void CheckStore(const records::TDatabaseAddress& address, TCheckList& list)
{
    if (!address.Valid) {
        list.Say(false, QStringLiteral("store: ") + address.Error);
        return;
    }
    const QString name = QStringLiteral("store ") + address.Display();
    if (!address.Postgres && !QFileInfo::exists(address.FilePath)) {
        // Checking must not leave an empty store behind: the first run makes it.
        const QString folder = QFileInfo(address.FilePath).absolutePath();
        const bool writable = FolderWritable(folder);
        list.Say(writable, name + (writable ? QStringLiteral(": not made yet; the first run makes it in %1").arg(folder)
                                            : QStringLiteral(": not made yet, and its folder %1 is not writable").arg(folder)));
    } else {
        records::TResultsStore store(address);
        if (!store.Open()) {
            list.Say(false, name + QStringLiteral(": ") + store.Error());
            return;
        }
        const QString reached = name + QStringLiteral(": reachable, schema %1").arg(store.SchemaVersion());
        // A store can open and still refuse writes, for example for a user with read rights only,
        // so writing is tried on its own.
        if (!store.TryWrite())
            list.Say(false, reached + QStringLiteral(", but ") + store.Error());
        else
            list.Say(true, reached + QStringLiteral(", a test write rolled back"));
    }
}

// Checks where records would go if the store could not take them, then reports records waiting for
// another store.
void CheckFallback(const records::TDatabaseAddress& address, TCheckList& list)
{
    // An address that cannot be used has no store, and no fallback file beside one.
    const QString spare = records::DataFolder();
    QString fallback = spare;
    QList<records::TRecorder::TStranded> stranded;
    if (address.Valid) {
        records::TRecorder recorder(address, spare);
        fallback = QFileInfo(recorder.FallbackPath()).absolutePath();
        stranded = recorder.StrandedRecords();
    }
    if (FolderWritable(fallback))
        list.Say(true, QStringLiteral("fallback folder %1: writable").arg(fallback));
    else if (spare != fallback && FolderWritable(spare))
        list.Say(true, QStringLiteral("fallback folder %1: not writable; records would wait in %2").arg(fallback, spare));
    else
        list.Say(false, QStringLiteral("fallback folder %1: not writable").arg(fallback));
    // No run of this station will ever move these in: a person must.
    for (const records::TRecorder::TStranded& each : stranded)
        list.Say(false, QStringLiteral("%1 record(s) in %2 wait for %3, a store this station does not record to;"
                                       " move them in with: brisca --move-in %2 --db ADDRESS")
                            .arg(each.Count)
                            .arg(each.File, each.Destination));
}

}  // namespace

// Returns 0 only when each reported line was ok.
int RunCheck(const TCommandLine& line, QTextStream& out)
{
    TCheckList list(out);
    CheckSettings(line, list);
    // With unusable settings the later checks would test the wrong library, lock or store, so the
    // run ends here.
    if (!line.Settings.Error().isEmpty())
        return CheckFailed;
    // A library that fails to load does not end the run: the lock, the store and the fallback
    // folder are still reported.
    const bool loaded = CheckDeviceLibrary(line, list);
    CheckLockAndBoards(line, loaded, list);
    const records::TDatabaseAddress address = records::DatabaseAddress(line.Database);
    CheckStore(address, list);
    CheckFallback(address, list);
    return list.AllHeld() ? 0 : CheckFailed;
}

}  // namespace app
