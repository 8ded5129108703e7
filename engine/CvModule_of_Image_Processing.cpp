/*
 * Links a module to its engine and supplies the neutral answers that derived modules override.
 * Joining assigns an id and the engine pointer, through which the module later reads its stopwatch
 * and, on destruction, leaves the chain. For MyMIP a mouse press is passed on to the virtual
 * pick_object, so a tracker only has to override the picking.
 */
#include "engine/CvModule_of_Image_Processing.h"

#include "engine/CvEngine_of_Image_Processing.h"

CvModule_of_Image_Processing::CvModule_of_Image_Processing() = default;
CvModule_of_Image_Processing::~CvModule_of_Image_Processing() {
    if (m_engine != nullptr) m_engine->remove_mip(this);
}

int CvModule_of_Image_Processing::on_mouse(int event, int x, int y, int flags) {
    (void)event;
    (void)x;
    (void)y;
    (void)flags;
    return 0;
}

int CvModule_of_Image_Processing::add_to_mip_list(CvEngine_of_Image_Processing* engine) {
    if (engine == nullptr) return 0;
    // Engine 1 with a running number of 1 gives id 101, the next module 102.
    m_id = engine->m_engine_id * 100 + engine->m_mip_count;
    ++engine->m_mip_count;
    // Set before insert_mip and kept even when the engine refuses the module.
    m_engine = engine;
    return engine->insert_mip(this);
}

double CvModule_of_Image_Processing::get_computation_time() const {
    if (!m_timed || m_timer_slot < 0 || m_engine == nullptr) return 0.0;
    const CvTimerStatistic& timers = m_engine->m_timers;
    // A registered stopwatch holds its registration tick as start until it
    // is first stopped; until then nothing was measured.
    if (m_timer_slot >= CvTimerStatistic::kSlots || timers.counts[m_timer_slot] == 0.0) return 0.0;
    return timers.last_interval_ms(m_timer_slot);
}

MyMIP::MyMIP() { m_show_mode = show_own_image; }

int MyMIP::on_mouse(int event, int x, int y, int flags) {
    (void)flags;
    if (event == 1) {
        // m_dst is still null before the engine's first source image, and is passed on as it is.
        const int picked = pick_object(m_dst, x, y);
        if (picked >= 0) return picked;
    }
    return -1;
}

// An error of 0.0 would mean perfect tracking, so the negative value keeps "nothing measured"
// distinct.
double MyMIP::get_tracking_error(cv::Mat*, CvImageGenerator*, CvGroundTrueDataSet*) { return -1.0; }
double MyMIP::get_mean_error() { return -1.0; }
int MyMIP::object_count() { return 0; }
int MyMIP::pick_object(cv::Mat*, int, int) { return -1; }
void MyMIP::write_particle_plot_data(FILE*, int) {}
void MyMIP::draw_target_particles(cv::Mat*, int) {}
void MyMIP::draw_ground_truth(cv::Mat*, CvImageGenerator*, CvGroundTrueDataSet*) {}
int MyMIP::count_id_switches(cv::Mat*) { return -1; }
