#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// Uses a member of its own, the derived class, after its creator has let go of it.
class TLateThread : public platform::TThread {
public:
    explicit TLateThread(std::atomic<size_t>& seen) : seen_(seen) {}
    std::string Text = "a member of the derived class";

protected:
    void Execute() override
    {
        while (!Terminated())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        seen_ = Text.size();
    }

private:
    std::atomic<size_t>& seen_;
};

TEST(Thread, FreeingWaitsUntilExecuteHasReturned)
{
    std::atomic<size_t> seen{0};
    auto thread = platform::MakeThread<TLateThread>(seen);
    thread->Resume();
    EXPECT_FALSE(thread->WaitFor(1));
    thread->Terminate();
    thread.reset();
    EXPECT_EQ(seen, std::string("a member of the derived class").size());
}

TEST(Thread, AnAbandonedThreadRunsOnUntilItEnds)
{
    std::atomic<size_t> seen{0};
    auto thread = platform::MakeThread<TLateThread>(seen);
    TLateThread& running = *thread;
    thread->Resume();
    platform::Abandon(std::move(thread));
    EXPECT_EQ(platform::RunningAbandonedThreads(), 1);
    running.Terminate();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (platform::RunningAbandonedThreads() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(seen, 0u);
}

}  // namespace
