#pragma once

#include "iothread.h"

#include <cstdint>
#include <string>

namespace procedures {

constexpr int ReadFrames = 4;
constexpr uint32_t FrameWords = 1024;

// Receives the stream into RecvData in four frames, compares every word with SentData, queues
// the first mismatches and the bits that look stuck, and hands a dump of every frame over.
class TReadThread : public TIOThread {
public:
    using TIOThread::TIOThread;

    uint8_t SampleOffset = 0;  // 1 for an old board: received word i is sent word i - 1
    uint16_t FailedBits = 0;  // the bits that mismatched; read once the thread is done

protected:
    void Execute() override;

private:
    enum class TReceived { Frame, Error, Terminated };

    void FillUnreceived();
    TReceived ReceiveFrame(int frame, std::string& dump);
    void CompareFrame(int frame, std::string& dump);
    void ReportStuckBits();

    int32_t mismatches_ = 0;
    uint32_t stuckHigh_ = 0;
    uint32_t stuckLow_ = 0;
};

}  // namespace procedures
