// Threads for work that waits on QLab away from the main thread: the count's running check and the
// messages shown in QLab. They are plain threads without an event loop, so starting one needs no
// descriptor; a Qt thread's event dispatcher needs one for its wake-up and ends the program when the
// devices have left none.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {

class WorkerThreads {
public:
    // At most maxThreads tasks run at once; the threads are made as the tasks need them and kept.
    explicit WorkerThreads(int maxThreads);
    // Waits for every task, the queued ones included, then ends the threads.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs the task on an idle thread, or on a new one while the queued tasks outnumber the idle
    // threads and fewer than maxThreads exist, or else once a thread is free. Any thread.
    void start(std::function<void()> task);
    // Waits up to msecs (-1: without limit) until no task is queued or running; true when none is.
    // The threads stay. Any thread but those of this object.
    bool waitForDone(int msecs = -1);

private:
    void work();

    const int m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_taskQueued;
    std::condition_variable m_tasksDone;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    int m_idle = 0;    // threads waiting for a task, or made and not yet waiting
    int m_running = 0; // tasks being run
    bool m_ending = false;
};

} // namespace tavro
