/*
 * Each call holds the lock to its end, and get never waits for a message.
 */
#include "ui/thread_msg_deque.h"

int thread_msg_deque::post(const thread_msg& msg) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(msg);
    return 1;
}

int thread_msg_deque::get(thread_msg& msg) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Calling front() on an empty deque is undefined.
    if (m_queue.empty()) return 0;
    msg = m_queue.front();
    m_queue.pop_front();
    return 1;
}
