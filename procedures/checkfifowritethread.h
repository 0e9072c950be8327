#pragma once

#include "logqueue.h"
#include "thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace procedures {

constexpr uint32_t FifoFrameWords = 256;

// Streams frames of zeros to the other board until it is asked to stop or a frame fails.
class TCheckFIFOWriteThread : public platform::TThread {
public:
    explicit TCheckFIFOWriteThread(std::shared_ptr<TLogQueue> log) : log_(std::move(log)) {}

    int32_t DeviceIndex = 0;
    std::string BoardName;  // the name of DeviceIndex in messages
    std::atomic<bool> Failed{false};
    std::atomic<int32_t> FrameCount{0};  // frames written so far

protected:
    void Execute() override;

private:
    std::shared_ptr<TLogQueue> log_;
};

}  // namespace procedures
