#include "checkfifowritethread.h"

#include "tolvex.h"

#include <vector>

namespace procedures {

void TCheckFIFOWriteThread::Execute()
{
    Failed = false;
    FrameCount = 0;
    std::vector<uint16_t> frame(FifoFrameWords, 0);
    for (;;) {
        uint32_t bytes = 0;
        uint32_t code = DIO_StreamFrame(DeviceIndex, FifoFrameWords, frame.data(), &bytes);
        if (code != 0) {
            log_->Push("Error " + std::to_string(code) + " writing frame to " + BoardName + ".");
            Failed = true;
            return;
        }
        ++FrameCount;
        if (Terminated())
            return;
    }
}

}  // namespace procedures
