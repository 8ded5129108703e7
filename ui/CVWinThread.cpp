/*
 * Runs a body on a worker thread that takes its commands from the inherited message queue.
 * thread_begin empties the queue, joins a finished predecessor and launches thread_procedure,
 * which calls on_begin, run and on_end in that order on the worker. Other threads steer it through
 * the queue and the atomic running and stop flags; thread_end posts a message with id 0 and then
 * joins.
 */
#include "ui/CVWinThread.h"

#include <chrono>
#include <system_error>

#include "platform/console.h"

CVWinThread::~CVWinThread() { thread_end(); }

int CVWinThread::get(thread_msg& msg) {
    int taken = thread_msg_deque::get(msg);
    if (taken && msg.id == 0) stop = 1;
    return taken;
}

int CVWinThread::run() {
    while (stop == 0) {
        thread_msg msg;
        // Only the outer loop tests stop, so messages queued behind one with id 0 are still taken
        // before the body ends.
        while (thread_msg_deque::get(msg)) {
            if (std::mutex* lock = m_external_lock.load()) {
                lock->lock();
                lock->unlock();
            }
            if (msg.id != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(msg.param1));
            } else {
                stop = 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}

int CVWinThread::on_begin() { return 1; }

int CVWinThread::on_end() { return 1; }

int CVWinThread::thread_begin() {
    if (running == 1) return 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.clear();
    }
    if (m_handle.joinable()) m_handle.join();  // an earlier body has finished
    // Set before the thread exists, so that a second call right after this one is refused;
    // assigning to a std::thread that is still joinable would terminate the program.
    running = 1;
    try {
        m_handle = std::thread(&CVWinThread::thread_procedure, this);
    } catch (const std::system_error& e) {
        running = 0;
        platform::console_printf("cannot start a worker thread: %s\n", e.what());
        return 0;
    }
    return 1;
}

void CVWinThread::thread_procedure() {
    running = 1;
    stop = 0;
    if (on_begin()) {
        run();
        on_end();
        stop = 1;
        running = 0;
    }
}

void CVWinThread::thread_end() {
    if (m_handle.joinable() && running == 1) {
        post(thread_msg{0, 0, 0, 0});
        stop = 1;
    }
    if (m_handle.joinable()) m_handle.join();
}

void CVWinThread::set_param(int value, int index) {
    if (index < 0 || index >= 10) return;
    std::lock_guard<std::mutex> guard(m_lock);
    param[index] = value;
}

void CVWinThread::dump_messages() {
    if (running != 1) return;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const thread_msg& msg : m_queue)
        platform::console_printf("id=%d,param1=%d,param2=%d\n", msg.id, msg.param1, msg.param2);
}

void CVWinThread::set_external_lock(std::mutex* lock) { m_external_lock = lock; }
