#pragma once

#include "thread.h"

#include <atomic>
#include <cstdint>

namespace procedures {

constexpr uint32_t FifoFrameWords = 256;
// No pair of boards holds this much (two of the largest FIFOs and the buffers come to 260 kB): a
// path that takes it without filling is measured as it stands.
constexpr int64_t ImpossiblePathBytes = int64_t(1) << 20;
constexpr int32_t MaxFifoFrames = int32_t(ImpossiblePathBytes / (FifoFrameWords * 2));

// Streams frames of zeros to the other board until it is asked to stop, a frame fails or it has
// written more than any path holds. It tells how far it is, so that the check can tell a full
// path from a thread that has not run yet. The check logs its error once it has ended: a line
// from a writer that the check gave up on must not appear at all.
class TCheckFIFOWriteThread : public platform::TThread {
public:
    int32_t DeviceIndex = 0;
    std::atomic<bool> Failed{false};
    std::atomic<uint32_t> ErrorCode{0};  // of the frame that failed
    std::atomic<int32_t> FrameCount{0};  // frames written so far
    // When the frame call in progress began, in performance-counter ticks; 0 between calls.
    std::atomic<int64_t> CallStart{0};
    std::atomic<bool> Ended{false};  // written last: FrameCount and Failed are final once it is seen
    std::atomic<int64_t> ThreadId{0};  // the operating system's id of the thread, once it runs

protected:
    void Execute() override;
};

}  // namespace procedures
