#pragma once
// Lets an object run its own body on a worker thread and receive commands
// from other threads through its message queue. The default body is a message
// loop; window classes replace it.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "ui/thread_msg_deque.h"

class CVWinThread : public thread_msg_deque {
public:
    CVWinThread() = default;
    // Ends a running body (quit message, then waits for it).
    ~CVWinThread() override;

    // As the queue's get; taking a quit message (id 0) also sets `stop`.
    int get(thread_msg& msg) override;
    // The thread body. Default: take every waiting message (sleeping param1
    // ms after each, quitting on id 0), then sleep 1 ms, until `stop`.
    virtual int run();
    // On the worker before run; 0 cancels the body. Default 1.
    virtual int on_begin();
    // On the worker after run. Default 1.
    virtual int on_end();

    // Starts the worker thread: 1 started, 0 refused (a body is running or
    // was refused by on_begin) or failed.
    int thread_begin();
    // Asks a running body to quit and waits until it has ended; joins a
    // finished thread. Bodies must take their messages regularly.
    void thread_end();
    // param[index] := value under the queue's lock; index 0..9.
    void set_param(int value, int index);
    // While a body runs, prints "id=%d,param1=%d,param2=%d\n" for every
    // waiting message, front to back.
    void dump_messages();
    // The lock the default body enters and leaves at once for every message,
    // so that it waits while the creator holds it. Not owned; the creator
    // must not hold it while calling thread_end.
    void set_external_lock(std::mutex* lock);

    std::string thread_name;  // the window title of bodies that open a window
    std::atomic<int> running{0};
    std::atomic<int> stop{1};
    int param[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

protected:
    std::thread m_handle;
    std::atomic<std::mutex*> m_external_lock{nullptr};

private:
    void thread_procedure();
};
