#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class TThread;

// An OS thread that runs one thread object's Execute after another, parked in between. Workers
// are taken with Take and come back to the park by themselves when their Execute has returned.
class TWorker {
public:
    // A parked worker for one thread object; a new OS thread when none is parked.
    static TWorker* Take();
    // Starts `thread` on this worker, which was taken for it.
    void Start(TThread* thread);
    // Gives back a worker that was taken and never started.
    void Release();

private:
    TWorker() = default;
    void Loop();
    // Parks this worker again; false when the park is full and its OS thread should end.
    bool Park();

    std::mutex mutex_;  //!< Protects job_ and retire_
    std::condition_variable wake_;
    TThread* job_ = nullptr;
    bool retire_ = false;
};

}  // namespace platform
