#include "writethread.h"

#include "devicelibrary.h"

namespace procedures {

void TWriteThread::Execute()
{
    TStreamData& sent = *context_.SentData;
    uint32_t bytes = 0;
    uint32_t code = board::Device().DIO_StreamFrame(DeviceIndex, uint32_t(sent.size()), sent.data(), &bytes);
    // Given up on while the call hung: the board may belong to a later run by now.
    if (Abandoned())
        return;
    if (code != 0) {
        QueueLogLine("  Error " + std::to_string(code) + " writing frame to " + BoardName + ".");
        NoteError(code);
    } else {
        QueueLogLine("    Successfully wrote " + std::to_string(bytes) + " to " + BoardName + ".");
    }
    board::Device().DIO_StreamClose(DeviceIndex);
    SetDone();
}

}  // namespace procedures
