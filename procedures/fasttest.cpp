#include "fasttest.h"

#include "clock.h"
#include "eventwait.h"
#include "messages.h"
#include "readthread.h"
#include "writethread.h"

#include <memory>

namespace procedures {

namespace {

using namespace board;

constexpr uint8_t TristateForStream = 1;

bool SetClocksFailed(TStation& station, int32_t index, double readHz, double writeHz)
{
    uint32_t code = station.Ops.Library().StreamSetClocks(index, readHz, writeHz);
    if (code == 0)
        return false;
    if (station.Ops.Halted())
        return true;
    station.Ops.NoteFailure(index, code);
    station.Window.LogLine("Error " + std::to_string(code) + " setting clocks on " +
                           station.Ops.BoardName(index) + ".");
    return true;
}

// Opens both streams, sets both boards' clocks and readies their ports; true when a call failed.
// Every call is made, whatever the ones before it returned.
bool PrepareStreams(TStation& station, const TTestPlanEntry& entry)
{
    TBoardOps& ops = station.Ops;
    bool failed = ops.OpenStream(entry.WriteIndex, false);
    failed |= ops.OpenStream(entry.ReadIndex, true);
    failed |= SetClocksFailed(station, entry.WriteIndex, 0.0, ClockHz(entry.WriteClockMHz));
    failed |= SetClocksFailed(station, entry.ReadIndex, ClockHz(entry.ReadClockMHz), 0.0);
    failed |= ops.ConfigureBoard(station.Boards.RefIndex, PortC, AllBits, TristateForStream);
    failed |= ops.ConfigureBoard(station.Boards.TestIndex, PortD, AllBits, TristateForStream);
    return failed;
}

// Waits, handling the window's messages every millisecond, until both threads are done, the
// time limit has passed or the window is closing; warns once when the wait grows long. Once the
// window is closing, a thread that is just finishing gets the grace a call on the window's thread
// gets, so that only one really held is reported as locked up.
void Supervise(TStationWindow& window, const TBoardOps& ops, TIOThread& writer, TIOThread& reader)
{
    const int64_t frequency = platform::PerformanceFrequency();
    bool warningPending = true;
    TRunProgress& progress = window.Progress();
    progress.WaitingSince = platform::PerformanceCounter();
    platform::TWait wait;
    wait.Done = [&] { return ThreadDone(writer) && ThreadDone(reader); };
    wait.StopRequested = [&] { return ops.Halted(); };
    wait.GraceMs = StopGraceMs;
    wait.LimitMs = LockUpSeconds * 1000;
    wait.Stepped = [&](int64_t waited) {
        if (warningPending && waited > WarningSeconds * frequency) {
            window.LogLine("\tIf this doesn't lock up, the test may need to be re-run...");
            warningPending = false;
        }
    };
    platform::WaitHandlingEvents(wait);
    progress.WaitingSince = 0;
}

// What the end of a thread says of the board it worked on.
void NoteThreadEnd(TBoardOps& ops, const TIOThread& thread, bool done)
{
    if (!done)
        ops.NoteLockUp(thread.DeviceIndex);
    else if (thread.ErrorCode != 0)
        ops.NoteFailure(thread.DeviceIndex, thread.ErrorCode);
}

// A thread that is done is freed; one that is not may never return, and is abandoned.
template <typename T>
void FreeOrAbandon(platform::TThreadPtr<T>& thread, bool done)
{
    if (done)
        thread.reset();
    else
        platform::Abandon(std::move(thread));
}

}  // namespace

double ClockHz(int32_t mhz) { return double(int64_t(mhz) << 20); }

void FillSentData(TStreamData& data, int32_t writeIndex, int32_t readIndex)
{
    auto first = uint16_t((writeIndex * 16) | readIndex);
    auto step = uint16_t(first * 16 + 1);
    data[0] = first;
    for (size_t i = 1; i < data.size(); ++i)
        data[i] = uint16_t(step * i);
}

void RunFastTest(TStation& station, TTestRun& run, int number)
{
    TStationWindow& window = station.Window;
    TBoardOps& ops = station.Ops;
    const TBoardSet& boards = station.Boards;
    TTestPlanEntry& entry = station.Plan[number];

    window.AppendRawData("\r\n-------- Test " + std::to_string(number) + " --------");
    int32_t mhz = window.ClockMHz();
    if (entry.ReadClockMHz != 0)
        entry.ReadClockMHz = mhz;
    if (entry.WriteClockMHz != 0)
        entry.WriteClockMHz = mhz;
    bool referenceWrites = entry.WriteIndex == boards.RefIndex;
    if (referenceWrites ? !boards.TestCanRead : !boards.TestCanWrite)
        return;

    // The text starts with a line break: the verdict stands alone on the line above the plan.
    int testLine = window.LogLine("\r\n" + PlanText(number, entry, referenceWrites));
    bool testFailed = PrepareStreams(station, entry);
    if (ops.Halted()) {
        // A call locked up and has been reported: no thread is started.
        window.AppendVerdict(testLine, true);
        window.AppendVerdict(run.SectionLine, true);
        run.Result = pfFail;
        return;
    }
    FillSentData(*station.SentData, entry.WriteIndex, entry.ReadIndex);

    TStreamContext context{station.LogQueue, station.DumpQueue, station.SentData, station.RecvData};
    auto writer = platform::MakeThread<TWriteThread>(context);
    writer->DeviceIndex = entry.WriteIndex;
    writer->BoardName = ops.BoardName(entry.WriteIndex);
    auto reader = platform::MakeThread<TReadThread>(context);
    reader->DeviceIndex = entry.ReadIndex;
    reader->BoardName = ops.BoardName(entry.ReadIndex);
    reader->SampleOffset = run.OldBoard ? 1 : 0;
    reader->Resume();
    platform::Sleep(1);
    writer->Resume();

    Supervise(window, ops, *writer, *reader);

    testFailed |= ops.ConfigureBoard(boards.RefIndex, PortC, AllBits, TristateAll);
    testFailed |= ops.ConfigureBoard(boards.TestIndex, PortD, AllBits, TristateAll);
    platform::ProcessMessages();

    bool writerDone = ThreadDone(*writer);
    bool readerDone = ThreadDone(*reader);
    NoteThreadEnd(ops, *writer, writerDone);
    NoteThreadEnd(ops, *reader, readerDone);
    if (writerDone && readerDone && !ops.Halted()) {
        if (writer->Failed || reader->Failed)
            testFailed = true;
        station.Summary.StreamBits |= reader->FailedBits;
        writer.reset();
        reader.reset();
        window.AppendVerdict(testLine, testFailed);
        EndSection(station, "Test " + std::to_string(number), testFailed);
        if (testFailed)
            run.SectionFailed = true;
        return;
    }

    // A lock-up, or the window is closing. Whatever is not done is asked to stop and abandoned;
    // it may never return. Silenced first, what it queued before comes above the lock-up lines and
    // nothing after.
    if (!writerDone)
        writer->Silence();
    if (!readerDone)
        reader->Silence();
    DeliverQueuedLines(station);
    if (!writerDone && !readerDone) {
        window.LogLine("Both DIO threads locked up.");
        writer->Terminate();
        reader->Terminate();
    } else if (!readerDone) {
        window.LogLine("DIO read thread locked up on " + ops.BoardName(entry.ReadIndex) + ".");
        reader->Terminate();
    } else if (!writerDone) {
        window.LogLine("DIO write thread locked up on " + ops.BoardName(entry.WriteIndex) + ".");
        writer->Terminate();
    }
    FreeOrAbandon(writer, writerDone);
    FreeOrAbandon(reader, readerDone);

    // A call that locked up has logged these lines already.
    if (!writerDone || !readerDone)
        ops.LogLockUp();
    window.AppendVerdict(testLine, true);
    window.AppendVerdict(run.SectionLine, true);
    // Cut short: neither the test nor its section was finished.
    station.Summary.AddSection("Test " + std::to_string(number), true, false);
    station.Summary.AddSection("Fast DIO", true, false);
    run.Result = pfFail;
    ops.Library().CloseAllDevices();
}

}  // namespace procedures
