/*
 * Lets a test see in which order an engine drives its modules. Each overridden hook appends a Call
 * to a vector the test owns; the process, draw and source hooks then run an optional callback, so
 * whatever that callback triggers is logged after its cause. Modules given the same vector
 * interleave their entries in real call order.
 */
#pragma once
// Small modules for the engine tests: they log every hook call with the
// engine's current module at that moment.
#include <functional>
#include <string>
#include <vector>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/CvModule_of_Image_Processing.h"

namespace engine_test {

struct Call {
    std::string module;
    std::string hook;
    int arg = 0;
    bool current_was_self = false;
};

class LoggingModule : public CvModule_of_Image_Processing {
public:
    LoggingModule(const std::string& name, std::vector<Call>* log) : m_log(log) { m_name = name; }

    void image_processing() override {
        record("process", 0);
        if (on_process) on_process(*this);
    }
    void draw_to_dst_img() override {
        record("draw", 0);
        if (on_draw) on_draw(*this);
    }
    void on_src_change() override {
        record("src", 0);
        if (on_src) on_src(*this);
    }
    void set_frame_index(int index) override { record("frame", index); }
    void on_key_down(int key) override { record("key", key); }
    int on_mouse(int event, int x, int y, int flags) override {
        // The four values are summed into one arg: event 1 at (10, 20) with flags 0 logs 31.
        record("mouse", event + x + y + flags);
        return 0;
    }

    std::function<void(LoggingModule&)> on_process;
    std::function<void(LoggingModule&)> on_draw;
    std::function<void(LoggingModule&)> on_src;

private:
    void record(const char* hook, int arg) {
        // False also while the module has no engine. A null log drops the entry, but callbacks
        // still run.
        if (m_log) m_log->push_back({m_name, hook, arg, m_engine && m_engine->m_current_mip == this});
    }
    std::vector<Call>* m_log;
};

}  // namespace engine_test
