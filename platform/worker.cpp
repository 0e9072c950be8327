#include "worker.h"

#include "thread.h"

#include <thread>
#include <vector>

namespace platform {

namespace {

// Parked workers kept for the next threads: a fast test runs two at once, the FIFO check one.
constexpr size_t MaxParkedWorkers = 4;

std::mutex ParkMutex;  //!< Protects Parked
auto* Parked = new std::vector<TWorker*>;  // never destroyed: parked workers outlive main

}  // namespace

TWorker* TWorker::Take()
{
    {
        std::lock_guard lock(ParkMutex);
        if (!Parked->empty()) {
            TWorker* worker = Parked->back();
            Parked->pop_back();
            return worker;
        }
    }
    auto* worker = new TWorker;
    std::thread([worker] { worker->Loop(); }).detach();
    return worker;
}

void TWorker::Start(TThread* thread)
{
    std::lock_guard lock(mutex_);
    job_ = thread;
    wake_.notify_one();
}

void TWorker::Release()
{
    if (Park())
        return;
    std::lock_guard lock(mutex_);
    retire_ = true;
    wake_.notify_one();
}

bool TWorker::Park()
{
    std::lock_guard lock(ParkMutex);
    if (Parked->size() >= MaxParkedWorkers)
        return false;
    Parked->push_back(this);
    return true;
}

void TWorker::Loop()
{
    for (;;) {
        TThread* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return job_ != nullptr || retire_; });
            if (job_ == nullptr)
                break;
            job = std::exchange(job_, nullptr);
        }
        job->Execute();
        // Parked before the end is made known: whoever sees the end and starts a new thread
        // finds this worker waiting.
        bool parked = Park();
        job->Finish();
        if (!parked)
            break;
    }
    delete this;
}

}  // namespace platform
