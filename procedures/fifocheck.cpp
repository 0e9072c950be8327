#include "fifocheck.h"

#include "checkfifowritethread.h"
#include "clock.h"
#include "messages.h"
#include "threadstate.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace procedures {

namespace {

using namespace board;

constexpr double FifoCheckClockHz = 2000000.0;
constexpr int32_t OtherBuffersBytes = 3584;  // endpoint buffers on the way, besides the FIFOs
constexpr uint32_t LargeFifoPid = 0x800C;
constexpr int32_t LargeFifoBytes = 131072;
constexpr int32_t SmallFifoBytes = 8192;
constexpr int64_t FrameBytes = FifoFrameWords * 2;
constexpr int32_t StreamForReading = -1;
constexpr int32_t StreamForWriting = 0;

// The path is full once the writer has sat inside one frame call this long, waiting rather than
// runnable. A frame takes a fraction of a millisecond; a thread whose call has returned but that
// a busy PC keeps waiting for its turn is runnable, and is not taken for a full path.
constexpr int QuietMs = 40;
// A count that is just what the product IDs promise needs less to confirm it: cut short there,
// the wait can only miss a path larger than promised, never warn about a good pair.
constexpr int ConfirmQuietMs = 5;
// The drain reads at most this many frames beyond the writer's count, for at most this long.
constexpr int32_t DrainExtraFrames = 4;
constexpr int DrainMs = 4000;
// How long the writer may take to end once the path has been drained.
constexpr int WriterEndMs = 1000;

int64_t Ticks(int milliseconds) { return int64_t(milliseconds) * platform::PerformanceFrequency() / 1000; }

// Waits in 1 ms steps, handling the window's messages, until `done` or `limitMs` has passed or the
// run has to end; true when `done`.
bool WaitUntil(const TBoardOps& ops, int limitMs, const std::function<bool()>& done)
{
    const int64_t start = platform::PerformanceCounter();
    for (;;) {
        if (done())
            return true;
        if (ops.Halted() || platform::PerformanceCounter() - start > Ticks(limitMs))
            return false;
        platform::Sleep(1);
        platform::ProcessMessages();
    }
}

// The writer's frame count once the path is full: it has sat inside one frame call for the quiet
// time and is waiting there, or it has ended (a failed frame, or more written than any path holds).
int32_t SettledCount(const TBoardOps& ops, const TCheckFIFOWriteThread& writer, int32_t promisedCount,
                     TRunProgress& progress)
{
    int32_t settled = 0;
    progress.WaitingSince = platform::PerformanceCounter();
    WaitUntil(ops, LockUpSeconds * 1000, [&] {
        if (writer.Ended)
            return settled = writer.FrameCount, true;
        int32_t count = writer.FrameCount;
        int64_t since = writer.CallStart;
        if (count != writer.FrameCount)
            return false;  // a frame completed meanwhile: `since` may belong to the next call
        settled = count;
        int quietMs = count == promisedCount ? ConfirmQuietMs : QuietMs;
        return since != 0 && platform::PerformanceCounter() - since > Ticks(quietMs) &&
               !platform::ThreadIsRunnable(writer.ThreadId);
    });
    progress.WaitingSince = 0;
    return settled;
}

// Empties the path until every frame the writer wrote has been read and the writer has ended:
// its stream is closed only once no frame of it is in flight. Bounded in frames and in time.
void Drain(TBoardOps& ops, int32_t readerIndex, const TCheckFIFOWriteThread& writer)
{
    TGuardedLibrary& library = ops.Library();
    library.StreamOpen(readerIndex, StreamForReading);
    const int32_t maxFrames = writer.FrameCount + DrainExtraFrames;
    const int64_t start = platform::PerformanceCounter();
    for (int32_t framesRead = 0; framesRead < maxFrames; ++framesRead) {
        if (writer.Ended && framesRead >= writer.FrameCount)
            return;
        if (ops.Halted() || platform::PerformanceCounter() - start > Ticks(DrainMs))
            return;
        uint32_t bytes = 0;
        library.StreamRead(readerIndex, FifoFrameWords, bytes);
    }
}

// Shortest general form, as "3.5" or "126.5" or "-11.5".
std::string Decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

void SetClocks(TGuardedLibrary& library, int32_t index, double hz) { library.StreamSetClocks(index, hz, hz); }

}  // namespace

int32_t ExpectedFifoBytes(TBoardOps& ops, int32_t index)
{
    uint32_t productId = 0;
    ops.Library().QueryDeviceInfo(index, productId);
    return productId == LargeFifoPid ? LargeFifoBytes : SmallFifoBytes;
}

void CheckFifoSizes(TStation& station, int32_t readerIndex, int32_t writerIndex)
{
    TStationWindow& window = station.Window;
    TBoardOps& ops = station.Ops;
    TGuardedLibrary& library = ops.Library();
    const TBoardSet& boards = station.Boards;

    window.Progress().Step = rsFifoCheck;
    SetClocks(library, writerIndex, FifoCheckClockHz);
    SetClocks(library, readerIndex, 0.0);
    window.LogLine("Checking FIFO sizes...");
    ops.ConfigureBoard(boards.RefIndex, PortD, AllBits, TristateAll);
    ops.ConfigureBoard(boards.TestIndex, PortC, AllBits, TristateAll);
    library.StreamOpen(readerIndex, StreamForReading);
    library.StreamClose(readerIndex);
    library.StreamOpen(writerIndex, StreamForWriting);
    ops.ConfigureBoard(boards.RefIndex, PortD, AllBits, DriveOutputs);
    ops.ConfigureBoard(boards.TestIndex, PortC, AllBits, DriveOutputs);
    int64_t referenceFifo = ExpectedFifoBytes(ops, boards.RefIndex);
    int64_t expectedTestFifo = ExpectedFifoBytes(ops, boards.TestIndex);
    if (ops.Halted())
        return;  // a call locked up and has been reported; the run ends

    auto writer = platform::MakeThread<TCheckFIFOWriteThread>();
    writer->DeviceIndex = writerIndex;
    writer->Resume();

    const int64_t promisedBytes = referenceFifo + expectedTestFifo + OtherBuffersBytes;
    int64_t measuredBytes = SettledCount(ops, *writer, int32_t(promisedBytes / FrameBytes), window.Progress()) * FrameBytes;
    writer->Terminate();
    Drain(ops, readerIndex, *writer);
    uint32_t writerError = 0;
    if (WaitUntil(ops, WriterEndMs, [&] { return writer->Ended.load(); })) {
        writerError = writer->Failed ? writer->ErrorCode.load() : 0;
        writer.reset();
    } else {
        platform::Abandon(std::move(writer));  // a frame call that never returns
    }
    library.StreamClose(readerIndex);
    library.StreamClose(writerIndex);
    if (ops.Halted())
        return;
    if (writerError != 0)
        window.LogLine("Error " + std::to_string(writerError) + " writing frame to " + ops.BoardName(writerIndex) + ".");

    int64_t measuredTestFifo = measuredBytes - referenceFifo - OtherBuffersBytes;
    TRunSummary& summary = station.Summary;
    summary.FifoChecked = true;
    summary.FifoMatch = expectedTestFifo == measuredTestFifo;
    summary.FifoMeasuredBytes = double(measuredTestFifo);
    summary.FifoExpectedBytes = int32_t(expectedTestFifo);
    if (expectedTestFifo == measuredTestFifo) {
        window.LogLine("FIFO sizes match.");
        return;
    }
    window.LogLine("Warning:");
    window.LogLine("FIFO size mismatch detected!");
    window.LogLine("Reference board FIFO: " + std::to_string(referenceFifo / 1024) + "kB");
    window.LogLine("Bytes assumed held in other EP buffers: " + Decimal(OtherBuffersBytes / 1024.0) + "kB");
    window.LogLine("Board under test FIFO: " + Decimal(double(measuredTestFifo) / 1024.0) + "kB measured, expected " +
                   std::to_string(expectedTestFifo / 1024) + "kB from PID.");
    window.LogLine("Board under test may need to be re-Tagsmithed!");
}

}  // namespace procedures
