#include "rungate.h"

namespace window {

bool TRunGate::Allows(TEvent event) const
{
    switch (event) {
    case geStartRun:
    case geDetect:
        return state_ == gsIdle && !closing_;
    case geClearLog:
        // A run keeps line indices into the log; the plan follows its lines after the run.
        return state_ != gsRunning;
    case geShowHistory:
        return !closing_;
    }
    return false;
}

}  // namespace window
