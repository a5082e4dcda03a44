// The threads that wait on QLab away from the main thread: as many tasks at once as allowed, the
// rest in turn, a new thread for each task that the idle ones cannot take, and none lost when the
// threads end.
#include "base/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace tavro;

namespace {

// Tasks that stay inside until the test lets them go, as dialogs open in QLab do.
class Gate {
public:
    void pass() {
        std::unique_lock lock(m_mutex);
        ++m_inside;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitForInside(int n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_inside >= n; });
    }
    int inside() {
        std::lock_guard lock(m_mutex);
        return m_inside;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0;
    bool m_open = false;
};

TEST(WorkerThreads, RunsAsManyAtOnceAsAllowedAndTheRestInTurn) {
    WorkerThreads threads(3);
    Gate gate;
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) {
        threads.start([&] {
            {
                std::lock_guard lock(mutex);
                ids.insert(std::this_thread::get_id());
            }
            gate.pass();
            ++done;
        });
    }
    ASSERT_TRUE(gate.waitForInside(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate.inside(), 3); // the other two wait for a thread
    EXPECT_FALSE(threads.waitForDone(0));

    gate.open();
    EXPECT_TRUE(threads.waitForDone());
    EXPECT_EQ(done, 5);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(WorkerThreads, EndingWaitsForTheTasksStillQueued) {
    std::atomic<int> done{0};
    Gate gate;
    std::thread opener;
    bool entered = false;
    {
        WorkerThreads threads(1);
        threads.start([&] {
            gate.pass();
            ++done;
        });
        threads.start([&] { ++done; });
        entered = gate.waitForInside(1);
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // once the threads are ending
            gate.open();
        });
    }
    opener.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(done, 2);
}

// Two messages in quick succession each get their dialog at once, also when an idle thread is still
// asleep as both come: the idle thread can take only one of them. The race is lost or won at random,
// so the scenario runs several times, each from one thread that has just gone idle.
TEST(WorkerThreads, TwoTasksQueuedBackToBackBesideOneIdleThreadRunAtOnce) {
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        Gate first;
        Gate second;
        WorkerThreads threads(4); // goes first, waiting for the tasks while their gates exist
        threads.start([] {});
        ASSERT_TRUE(threads.waitForDone(20'000));

        threads.start([&] { first.pass(); });
        threads.start([&] { second.pass(); });
        const bool bothInside = first.waitForInside(1) && second.waitForInside(1);
        first.open();
        second.open();
        ASSERT_TRUE(bothInside) << "in round " << round + 1 << ", one task waited for the other";
    }
}

} // namespace
