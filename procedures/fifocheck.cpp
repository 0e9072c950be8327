#include "fifocheck.h"

#include "checkfifowritethread.h"
#include "clock.h"
#include "tolvex.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace procedures {

namespace {

using namespace board;

constexpr double FifoCheckClockHz = 2000000.0;
constexpr int32_t OtherBuffersBytes = 3584;  // endpoint buffers on the way, besides the FIFOs
constexpr uint32_t LargeFifoPid = 0x800C;
constexpr int32_t LargeFifoBytes = 131072;
constexpr int32_t SmallFifoBytes = 8192;
constexpr int32_t FrameBytes = FifoFrameWords * 2;
constexpr int32_t MinDrainFrames = 2;

// Shortest general form, as "3.5" or "126.5" or "-11.5".
std::string Decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

void SetClocks(int32_t index, double hz)
{
    double readHz = hz;
    double writeHz = hz;
    DIO_StreamSetClocks(index, &readHz, &writeHz);
}

}  // namespace

int32_t ExpectedFifoBytes(int32_t index)
{
    uint32_t productId = 0;
    QueryDeviceInfo(index, &productId, nullptr, nullptr, nullptr, nullptr);
    return productId == LargeFifoPid ? LargeFifoBytes : SmallFifoBytes;
}

void CheckFifoSizes(TStation& station, int32_t readerIndex, int32_t writerIndex)
{
    TStationWindow& window = station.Window;
    TBoardOps& ops = station.Ops;
    const TBoardSet& boards = station.Boards;

    SetClocks(writerIndex, FifoCheckClockHz);
    SetClocks(readerIndex, 0.0);
    window.LogLine("Checking FIFO sizes...");
    ops.ConfigureBoard(boards.RefIndex, PortD, AllBits, TristateAll);
    ops.ConfigureBoard(boards.TestIndex, PortC, AllBits, TristateAll);
    DIO_StreamOpen(readerIndex, -1);
    DIO_StreamClose(readerIndex);
    DIO_StreamOpen(writerIndex, 0);
    ops.ConfigureBoard(boards.RefIndex, PortD, AllBits, DriveOutputs);
    ops.ConfigureBoard(boards.TestIndex, PortC, AllBits, DriveOutputs);

    auto writer = platform::MakeThread<TCheckFIFOWriteThread>(station.LogQueue);
    writer->DeviceIndex = writerIndex;
    writer->BoardName = ops.BoardName(writerIndex);
    writer->Resume();

    // The path is full once the count stops growing between two samples.
    int32_t previous = 0;
    for (;;) {
        platform::Sleep(1);
        int32_t sample = writer->FrameCount;
        if (sample == previous)
            break;
        previous = sample;
    }
    int32_t measuredBytes = writer->FrameCount * FrameBytes;
    writer->Terminate();

    // Empty the path again. A frame the writer completes meanwhile is drained too; a count below
    // two would never be reached, so the drain stops once it has read at least the count.
    DIO_StreamOpen(readerIndex, -1);
    std::vector<uint16_t> frame(FifoFrameWords);
    uint32_t bytes = 0;
    DIO_StreamFrame(readerIndex, FifoFrameWords, frame.data(), &bytes);
    platform::Sleep(1);
    for (int32_t framesRead = 1;;) {
        DIO_StreamFrame(readerIndex, FifoFrameWords, frame.data(), &bytes);
        ++framesRead;
        if (framesRead >= writer->FrameCount && framesRead >= MinDrainFrames)
            break;
    }
    DIO_StreamClose(readerIndex);
    DIO_StreamClose(writerIndex);
    writer.reset();

    int32_t referenceFifo = ExpectedFifoBytes(boards.RefIndex);
    int32_t measuredTestFifo = measuredBytes - referenceFifo - OtherBuffersBytes;
    int32_t expectedTestFifo = ExpectedFifoBytes(boards.TestIndex);
    TRunSummary& summary = station.Summary;
    summary.FifoChecked = true;
    summary.FifoMatch = expectedTestFifo == measuredTestFifo;
    summary.FifoMeasuredBytes = measuredTestFifo;
    summary.FifoExpectedBytes = expectedTestFifo;
    if (expectedTestFifo == measuredTestFifo) {
        window.LogLine("FIFO sizes match.");
        return;
    }
    window.LogLine("Warning:");
    window.LogLine("FIFO size mismatch detected!");
    window.LogLine("Reference board FIFO: " + std::to_string(referenceFifo / 1024) + "kB");
    window.LogLine("Bytes assumed held in other EP buffers: " + Decimal(OtherBuffersBytes / 1024.0) + "kB");
    window.LogLine("Board under test FIFO: " + Decimal(measuredTestFifo / 1024.0) + "kB measured, expected " +
                   std::to_string(expectedTestFifo / 1024) + "kB from PID.");
    window.LogLine("Board under test may need to be re-Tagsmithed!");
}

}  // namespace procedures
