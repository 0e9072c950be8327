#include "fifocheck.h"

#include "checkfifowritethread.h"
#include "clock.h"
#include "eventwait.h"
#include "threadstate.h"

#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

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

// A candidate for "full": the writer has sat inside one frame call this long, waiting rather than
// runnable. A frame takes a fraction of a millisecond; a thread whose call has returned but that
// a busy PC keeps waiting for its turn is runnable, and is not taken for a full path.
constexpr int QuietMs = 10;
// Reads per confirmation that may move less than a frame before the check only waits.
constexpr int ReadTries = 8;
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
    platform::TWait wait;
    wait.Done = done;
    wait.GiveUp = [&] { return ops.Halted(); };
    wait.LimitMs = limitMs;
    return platform::WaitHandlingEvents(wait) == platform::weDone;
}

// A wait that the lock-up limit bounds, shown with its seconds left while it lasts.
struct TWaitShown {
    explicit TWaitShown(TRunProgress& progress) : Progress(progress) { Progress.WaitingSince = platform::PerformanceCounter(); }
    ~TWaitShown() { Progress.WaitingSince = 0; }
    TRunProgress& Progress;
};

// The fill: the writer streams into a path whose far end is not read, and the UI thread reads
// single frames from it to test whether the writer really waits for room.
class TFill {
public:
    TFill(TBoardOps& ops, int32_t readerIndex, const TCheckFIFOWriteThread& writer, TRunProgress& progress)
        : ops_(ops), readerIndex_(readerIndex), writer_(writer), progress_(progress)
    {
    }

    // The bytes the path holds, once known; nothing when the writer's frame call never returned.
    // A writer that waits inside a call looks exactly like a full path, whether room is what it
    // waits for or the call is merely slow. So a count that looks settled is only a candidate: one
    // frame is then read from the path, and only a full path lets the waiting call complete and the
    // next one wait again with the bytes in the path unchanged. A slow call gives a candidate that
    // the next one contradicts: after it, the writer either sits in the same call while the reads
    // take bytes out, or writes on past the room that was made.
    std::optional<int64_t> PathBytes()
    {
        std::optional<int64_t> previous;
        for (int32_t round = 0; round <= MaxFifoFrames; ++round) {
            if (!Settle())
                return std::nullopt;
            int64_t held = int64_t(writer_.FrameCount) * FrameBytes - bytesRead_;
            if (writer_.Ended || held == previous)
                return held;
            previous = held;
            if (!ReadOneFrame())
                return std::nullopt;
        }
        return previous;
    }

    // Empties the path until every frame the writer wrote has been read and the writer has ended:
    // its stream is closed only once no frame of it is in flight. Bounded in reads and in time.
    void Drain()
    {
        const int64_t maxReads = int64_t(writer_.FrameCount + DrainExtraFrames) * 2;
        const int64_t start = platform::PerformanceCounter();
        for (int64_t reads = 0; reads < maxReads; ++reads) {
            if (writer_.Ended && bytesRead_ >= int64_t(writer_.FrameCount) * FrameBytes)
                return;
            if (ops_.Halted() || platform::PerformanceCounter() - start > Ticks(DrainMs))
                return;
            Read();
        }
    }

private:
    // Until the writer has sat inside one frame call for the quiet time and is waiting there, or
    // has ended; false when the run has to end.
    bool Settle()
    {
        TWaitShown shown(progress_);
        return WaitUntil(ops_, LockUpSeconds * 1000, [&] {
            if (writer_.Ended)
                return true;
            int32_t count = writer_.FrameCount;
            int64_t since = writer_.CallStart;
            if (count != writer_.FrameCount)
                return false;  // a frame completed meanwhile: `since` may belong to the next call
            return since != 0 && platform::PerformanceCounter() - since > Ticks(QuietMs) &&
                   !platform::ThreadIsRunnable(writer_.ThreadId);
        });
    }

    // Takes a frame's bytes out of the path and waits until the writer's call completes or ends;
    // false when it does neither within the lock-up limit.
    bool ReadOneFrame()
    {
        if (!reading_) {
            ops_.Library().StreamOpen(readerIndex_, StreamForReading);
            reading_ = true;
        }
        const int32_t count = writer_.FrameCount;
        const int64_t target = bytesRead_ + FrameBytes;
        int tries = 0;
        TWaitShown shown(progress_);
        return WaitUntil(ops_, LockUpSeconds * 1000, [&] {
            if (writer_.Ended || writer_.FrameCount != count)
                return true;
            if (bytesRead_ < target && tries < ReadTries) {
                ++tries;
                Read();
            }
            return writer_.Ended || writer_.FrameCount != count;
        });
    }

    void Read()
    {
        if (!reading_) {
            ops_.Library().StreamOpen(readerIndex_, StreamForReading);
            reading_ = true;
        }
        uint32_t bytes = 0;
        ops_.Library().StreamRead(readerIndex_, FifoFrameWords, bytes);
        // A library that reports more than it was asked for has not moved more.
        bytesRead_ += std::min<int64_t>(bytes, FrameBytes);
    }

    TBoardOps& ops_;
    const int32_t readerIndex_;
    const TCheckFIFOWriteThread& writer_;
    TRunProgress& progress_;
    bool reading_ = false;
    int64_t bytesRead_ = 0;
};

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

    TFill fill(ops, readerIndex, *writer, window.Progress());
    std::optional<int64_t> pathBytes = fill.PathBytes();
    writer->Terminate();
    bool writerEnded = false;
    if (pathBytes) {
        fill.Drain();
        writerEnded = WaitUntil(ops, WriterEndMs, [&] { return writer->Ended.load(); });
    }
    uint32_t writerError = 0;
    if (writerEnded) {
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
    TRunSummary& summary = station.Summary;
    if (!pathBytes) {
        summary.FifoNotMeasured = true;
        window.LogLine("FIFO size could not be measured: writing the stream locked up on " +
                       ops.BoardName(writerIndex) + ".");
        return;
    }

    int64_t measuredTestFifo = *pathBytes - referenceFifo - OtherBuffersBytes;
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
