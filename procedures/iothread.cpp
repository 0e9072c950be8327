/*
 * Reads Done again after the wait, so a thread finishing meanwhile counts.
 */
#include "iothread.h"

namespace procedures {

bool ThreadDone(TIOThread& thread)
{
    if (!thread.IsDone())
        thread.WaitFor(1);
    return thread.IsDone();
}

}  // namespace procedures
