#include "base/WorkerThreads.h"

#include <chrono>
#include <iterator>
#include <system_error>

namespace tavro {

WorkerThreads::WorkerThreads(int maxThreads) : m_maxThreads(maxThreads > 0 ? maxThreads : 1) {}

WorkerThreads::~WorkerThreads() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_taskQueued.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerThreads::start(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    // An idle thread that has not woken yet takes one task only: each task beyond the idle threads
    // needs a thread of its own, or a second message's dialog waits for the first one to close.
    if (std::ssize(m_queue) > m_idle && std::ssize(m_threads) < m_maxThreads) {
        try {
            m_threads.emplace_back([this] { work(); });
            ++m_idle; // from now on, until it takes a task
        } catch (const std::system_error&) {
            // No thread can be made now: the task waits for one of those that exist, or for the next
            // start to make one.
        }
    }
    m_taskQueued.notify_one();
}

bool WorkerThreads::waitForDone(int msecs) {
    std::unique_lock lock(m_mutex);
    const auto done = [this] { return m_queue.empty() && m_running == 0; };
    if (msecs < 0) {
        m_tasksDone.wait(lock, done);
        return true;
    }
    return m_tasksDone.wait_for(lock, std::chrono::milliseconds(msecs), done);
}

void WorkerThreads::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Counted idle since it was made, or since its last task.
        m_taskQueued.wait(lock, [this] { return m_ending || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty())
            return; // ending, and nothing is left to run
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr; // what the task holds goes before the task counts as done
        lock.lock();
        --m_running;
        ++m_idle;
        if (m_queue.empty() && m_running == 0)
            m_tasksDone.notify_all();
    }
}

} // namespace tavro
