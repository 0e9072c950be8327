#include "checkfifowritethread.h"

#include "clock.h"
#include "threadstate.h"
#include "devicelibrary.h"

#include <vector>

namespace procedures {

void TCheckFIFOWriteThread::Execute()
{
    ThreadId = platform::CurrentThreadId();
    Failed = false;
    FrameCount = 0;
    std::vector<uint16_t> frame(FifoFrameWords, 0);
    for (;;) {
        uint32_t bytes = 0;
        CallStart = platform::PerformanceCounter();
        uint32_t code = board::Device().DIO_StreamFrame(DeviceIndex, FifoFrameWords, frame.data(), &bytes);
        // Given up on while the call hung: the board may belong to a later run by now.
        if (Abandoned())
            return;
        if (code != 0) {
            ErrorCode = code;
            Failed = true;
            break;
        }
        // Out of the call before the count moves: a count seen with a start belongs to that call.
        CallStart = 0;
        ++FrameCount;
        if (Terminated() || FrameCount >= MaxFifoFrames)
            break;
    }
    CallStart = 0;
    Ended = true;
}

}  // namespace procedures
