#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

// Notes the OS thread it ran on; runs until it is let go.
class TIdThread : public platform::TThread {
public:
    explicit TIdThread(const std::atomic<bool>* letGo = nullptr) : letGo_(letGo) {}
    std::atomic<std::thread::id> RanOn;

protected:
    void Execute() override
    {
        RanOn = std::this_thread::get_id();
        while (letGo_ && !*letGo_)
            std::this_thread::sleep_for(1ms);
    }

private:
    const std::atomic<bool>* letGo_;
};

std::thread::id RunToEnd()
{
    auto thread = platform::MakeThread<TIdThread>();
    thread->Resume();
    thread->WaitForEnd();
    return thread->RanOn;
}

TEST(Thread, AnOsThreadServesOneThreadAfterAnotherButNeverAnAbandonedOneStillRunning)
{
    std::thread::id first = RunToEnd();
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(RunToEnd(), first);  // the parked OS thread, not a new one

    std::atomic<bool> letGo{false};
    auto stuck = platform::MakeThread<TIdThread>(&letGo);
    TIdThread& abandoned = *stuck;
    stuck->Resume();
    platform::Abandon(std::move(stuck));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (abandoned.RanOn.load() == std::thread::id() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::thread::id abandonedOn = abandoned.RanOn;
    EXPECT_NE(RunToEnd(), abandonedOn);
    EXPECT_EQ(platform::RunningAbandonedThreads(), 1);

    letGo = true;
    while (platform::RunningAbandonedThreads() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(platform::RunningAbandonedThreads(), 0);  // ended, and freed
    EXPECT_EQ(RunToEnd(), abandonedOn);                 // its OS thread serves again
}

TEST(Thread, AThreadNeverStartedIsFreedOrAbandonedAtOnce)
{
    std::atomic<bool> never{false};
    auto unused = platform::MakeThread<TIdThread>(&never);
    EXPECT_FALSE(unused->WaitFor(1));
    unused.reset();
    platform::Abandon(platform::MakeThread<TIdThread>(&never));
    EXPECT_EQ(platform::RunningAbandonedThreads(), 0);
    EXPECT_NE(RunToEnd(), std::thread::id());
}

}  // namespace

#include "boundedcall.h"

namespace {

// The first call returns while the caller is giving up on it; the second would hang. Whichever
// call the caller names as the one given up on must have begun: a call never made is never named.
TEST(BoundedCaller, NamesOnlyACallThatBegan)
{
    auto firstHeld = std::make_shared<std::atomic<bool>>(true);
    auto firstReturning = std::make_shared<std::atomic<bool>>(false);
    auto secondBegun = std::make_shared<std::atomic<bool>>(false);
    auto secondHeld = std::make_shared<std::atomic<bool>>(true);
    std::vector<platform::TBoundedCaller::TCall> calls;
    calls.push_back([=] {
        while (firstHeld->load())
            std::this_thread::sleep_for(1ms);
        firstReturning->store(true);
        return 7u;
    });
    calls.push_back([=] {
        secondBegun->store(true);
        while (secondHeld->load())
            std::this_thread::sleep_for(1ms);
        return 8u;
    });
    platform::TBoundedCaller caller;
    platform::TCallStop stop;
    stop.Requested = [&] {
        // Given up on at the moment the first call returns.
        firstHeld->store(false);
        while (!firstReturning->load())
            std::this_thread::yield();
        return true;
    };
    std::vector<uint32_t> results = caller.CallEach(std::move(calls), 60000, stop);
    if (results.empty()) {
        EXPECT_FALSE(secondBegun->load());  // the first is named, and nothing after it was made
    } else {
        EXPECT_EQ(results, std::vector<uint32_t>({7u}));
        EXPECT_TRUE(secondBegun->load());  // the second is named: it is the one held
    }
    secondHeld->store(false);
    while (platform::RunningAbandonedThreads() > 0)
        std::this_thread::sleep_for(1ms);
}

}  // namespace
