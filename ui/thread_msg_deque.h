#pragma once
// A small message record and a locked first-in first-out queue of them, the
// way other threads talk to a window's worker thread.
#include <deque>
#include <mutex>

struct thread_msg {
    int id = 0;      // message kind; 0 = quit
    int param1 = 0;  // default body: milliseconds to sleep after the message
    int param2 = 0;
    int param3 = 0;
};

class thread_msg_deque {
public:
    thread_msg_deque() = default;
    virtual ~thread_msg_deque() = default;
    thread_msg_deque(const thread_msg_deque&) = delete;
    thread_msg_deque& operator=(const thread_msg_deque&) = delete;

    // Appends a copy of the message at the back; always 1. Any thread.
    virtual int post(const thread_msg& msg);
    // Copies the front message out and removes it: 1; 0 (msg untouched) when
    // the queue is empty.
    virtual int get(thread_msg& msg);

protected:
    std::mutex m_lock;  // guards m_queue
    std::deque<thread_msg> m_queue;
};
