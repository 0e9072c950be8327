#pragma once

#include "iothread.h"

namespace procedures {

// Sends all of SentData to its board's stream in one frame.
class TWriteThread : public TIOThread {
public:
    using TIOThread::TIOThread;

protected:
    void Execute() override;
};

}  // namespace procedures
