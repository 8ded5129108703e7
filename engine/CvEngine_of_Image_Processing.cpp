/*
 * Runs an ordered chain of image-processing modules and passes processing, drawing, input and
 * frame-number calls along it in the order the modules joined. The first non-empty source image is
 * cloned into a working image, which modules either draw into directly or replace with a clone of
 * their own. Later sources are only referenced until do_update_dst_img copies their pixels into
 * those images. While a broadcast runs, m_current_mip points to the module being called. Settings
 * are read on demand from an ini file named after the engine.
 */
#include "engine/CvEngine_of_Image_Processing.h"

#include "engine/CvModule_of_Image_Processing.h"
#include "platform/console.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace {
const char* const kSection = "Setting";
}

CvEngine_of_Image_Processing::CvEngine_of_Image_Processing() = default;
// The chain holds plain pointers and does not delete its modules; clearing the back pointer keeps
// a module that outlives the engine from reaching a destroyed object.
CvEngine_of_Image_Processing::~CvEngine_of_Image_Processing() {
    for (CvModule_of_Image_Processing* module : m_mip_list) module->m_engine = nullptr;
}

int CvEngine_of_Image_Processing::on_mip_event(CvModule_of_Image_Processing* module, int event) {
    (void)module;
    (void)event;
    return 0;
}

// Returns 0 for a null module or an id already in the chain. Ids of 0 or below are not looked up,
// so two modules with id 0 can both join. The lookup also changes m_current_mip.
int CvEngine_of_Image_Processing::insert_mip(CvModule_of_Image_Processing* module) {
    if (module == nullptr) return 0;
    if (find_mip_by_id(module->m_id) != nullptr) return 0;
    m_mip_list.push_back(module);
    if (module->m_timed) {
        // The table refers to the module's own name, so a module renamed
        // after joining is reported under its new name.
        module->m_timer_slot = m_timers.register_timer(&module->m_name);
    }
    return 1;
}

int CvEngine_of_Image_Processing::remove_mip(CvModule_of_Image_Processing* module) {
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        if (m_mip_list[i] != module) continue;
        m_mip_list.erase(m_mip_list.begin() + static_cast<std::ptrdiff_t>(i));
        // The timer table refers to the module's name, so the entry has to go before the module
        // does.
        if (module->m_timer_slot > 0) m_timers.unregister_timer(module->m_timer_slot);
        if (m_current_mip == module) m_current_mip = nullptr;
        return 1;
    }
    return 0;
}

// Leaves m_current_mip on the module found, or null after a full search without a match; an id of
// 0 or below returns early and leaves it untouched.
CvModule_of_Image_Processing* CvEngine_of_Image_Processing::find_mip_by_id(int id) {
    if (id <= 0) return nullptr;
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        m_current_mip = m_mip_list[i];
        if (m_current_mip->m_id == id) return m_current_mip;
    }
    m_current_mip = nullptr;
    return nullptr;
}

// Broadcasts walk the chain by index and re-read its length, so that a
// broadcast nested inside a module call (set_frame_index from a processing
// step) leaves the outer walk intact.

void CvEngine_of_Image_Processing::do_image_processing() {
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        CvModule_of_Image_Processing* module = m_mip_list[i];
        m_current_mip = module;
        // Chosen once before the call, so start and stop stay paired even if the module switches
        // timing on or off while it runs. Slot 0 means untimed.
        const int slot = (m_timing && module->m_timed && module->m_timer_slot > 0) ? module->m_timer_slot : 0;
        if (slot > 0) m_timers.start(slot);
        module->image_processing();
        if (slot > 0) m_timers.stop(slot);
    }
    m_current_mip = nullptr;
}

void CvEngine_of_Image_Processing::do_draw_to_dst_img() {
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        m_current_mip = m_mip_list[i];
        m_current_mip->draw_to_dst_img();
    }
    m_current_mip = nullptr;
}

// Two full passes: with modules A and B the order is process A, process B, draw A, draw B, so
// drawing sees the results of the whole chain.
void CvEngine_of_Image_Processing::do_process_and_draw() {
    do_image_processing();
    do_draw_to_dst_img();
}

void CvEngine_of_Image_Processing::do_src_change() {
    on_src_change();
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        m_current_mip = m_mip_list[i];
        m_current_mip->on_src_change();
    }
    m_current_mip = nullptr;
}

void CvEngine_of_Image_Processing::do_key_down(int key) {
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        m_current_mip = m_mip_list[i];
        m_current_mip->on_key_down(key);
    }
    m_current_mip = nullptr;
}

void CvEngine_of_Image_Processing::do_mouse_event(int event, int x, int y, int flags) {
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        m_current_mip = m_mip_list[i];
        m_current_mip->on_mouse(event, x, y, flags);
    }
    m_current_mip = nullptr;
}

void CvEngine_of_Image_Processing::do_set_frame_index(int index) {
    for (size_t i = 0; i < m_mip_list.size(); ++i) {
        m_current_mip = m_mip_list[i];
        // Stored before the call, so the module's own set_frame_index already sees the new number.
        m_current_mip->m_frame_index = index;
        m_current_mip->set_frame_index(index);
    }
    m_current_mip = nullptr;
}

void CvEngine_of_Image_Processing::set_frame_index(int index) {
    m_frame_index = index;
    do_set_frame_index(index);
}

// With m_show_mode set the module gets a private clone, and its drawing stays out of the working
// image. Otherwise its view shares the working pixels and m_dst points into the engine, so that
// pointer is valid only while the engine lives.
void CvEngine_of_Image_Processing::set_destination(CvModule_of_Image_Processing* module) {
    if (module->m_show_mode) {
        module->m_dst_owned = m_work_owned.clone();
        module->m_dst = &module->m_dst_owned;
        module->m_dst_view = module->m_dst_owned;
    } else {
        module->m_dst_view = m_work_view;
        module->m_dst = &m_work_view;
    }
}

void CvEngine_of_Image_Processing::set_src_image(const cv::Mat& src) {
    if (m_work_owned.empty() && !src.empty()) {
        m_work_owned = src.clone();
        m_work = m_work_owned;
        m_work_view = m_work_owned;
        for (CvModule_of_Image_Processing* module : m_mip_list) set_destination(module);
    }
    // Assigning a cv::Mat shares the pixels, so the caller's buffer must stay valid and unchanged
    // until it has been copied.
    m_src = src;
    m_src_view = src;
}

void CvEngine_of_Image_Processing::do_update_dst_img() {
    if (m_src.empty() || m_work_owned.empty()) return;
    // Copies go into the existing images: a source of another size or type
    // would make copyTo allocate anew and cut every view the modules hold
    // off the image they draw into, so such a source is not copied.
    if (m_src.size() != m_work_owned.size() || m_src.type() != m_work_owned.type()) {
        if (!m_size_note_printed) {
            m_size_note_printed = true;
            platform::console_printf(
                "%s: source image %dx%d (type %d) differs from the working image %dx%d (type %d); not copied\n",
                m_name.c_str(), m_src.cols, m_src.rows, m_src.type(), m_work_owned.cols, m_work_owned.rows,
                m_work_owned.type());
        }
        return;
    }
    m_src.copyTo(m_work_owned);
    for (CvModule_of_Image_Processing* module : m_mip_list) {
        // Modules without a private image share the working pixels and were refreshed by the copy
        // above.
        if (!module->m_show_mode || module->m_dst == nullptr) continue;
        cv::Mat& dst = *module->m_dst;
        if (dst.size() == m_src.size() && dst.type() == m_src.type()) m_src.copyTo(dst);
    }
}

std::filesystem::path CvEngine_of_Image_Processing::ini_path() const {
    return platform::resolve_path(".\\" + m_name + ".ini");
}

int CvEngine_of_Image_Processing::read_ini_int(const std::string& key, int default_value) {
    return platform::read_ini_int(ini_path(), kSection, key, default_value);
}

// The reference is to a shared buffer that the next string or float read overwrites, so copy the
// text to keep it. Do not pass that reference back as default_value: the buffer is cleared before
// the default is used.
const std::string& CvEngine_of_Image_Processing::read_ini_string(const std::string& key,
                                                                 const std::string& default_value) {
    m_ini_text.clear();
    m_ini_text = platform::read_ini_string(ini_path(), kSection, key, default_value);
    return m_ini_text;
}

float CvEngine_of_Image_Processing::read_ini_float(const std::string& key, float default_value) {
    m_ini_text.clear();
    const std::filesystem::path file = ini_path();
    m_ini_text = platform::read_ini_string(file, kSection, key, "");
    // Empty text gives default_value without any number being parsed.
    if (m_ini_text.empty()) return default_value;
    return platform::read_ini_float(file, kSection, key, default_value);
}
