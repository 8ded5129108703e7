#pragma once
// The code every tracker module shares: one tracking step per frame on the
// colour filter's colour-index image (timed by the engine: the tracker's
// computation time), the drawing of particles, boxes and identities into the
// module's own image, and the evaluation hooks the driver calls. Each module
// class (mip_vexo_tracker, mip_vex_jpf_tracker, mip_mipf_tracker, ...)
// derives from one instance over its tracker class and adds its name, its
// particle note and, for VEXO and VEX-PF, the prototype's overlay and the
// particle-plot data.
//
// The driver writes the tracker's settings into m_tracker before the source
// change, and gives it its noise, detection list and first targets after it.
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/core.hpp>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_roles.h"
#include "pf_core/tracker_particles.h"
#include "platform/console.h"

template <class Tracker>
class mip_tracker_module_t : public mip_tracker_module {
public:
    mip_tracker_module_t() = default;
    ~mip_tracker_module_t() override = default;

    // do_tracking on the colour filter's colour-index image.
    void image_processing() override { m_tracker.do_tracking(hue_image()); }

    // Estimate, particles, the engine's hook (the magnified inset), boxes,
    // then the module's overlay.
    void draw_to_dst_img() override {
        if (m_dst == nullptr || m_dst->empty()) return;
        cv::Mat& image = *m_dst;
        m_tracker.estimate_targets();
        m_tracker.draw_particles_to_dst(image);
        if (m_engine != nullptr) m_engine->on_mip_event(this, 1);
        m_tracker.draw_target_boxes(image, -1);
        draw_overlay(image);
    }

    // Initialises the tracker once per module, for the colour filter's index
    // image and colour count (particle_per_object x 36 particles), and prints
    // the particle note; later source changes do nothing.
    void on_src_change() override {
        if (m_initialized) return;
        int colours = 0;
        const mip_color_filter* filter = color_filter();
        if (filter != nullptr) colours = filter->m_color_count;
        m_tracker.init(hue_image(), colours, m_tracker.particle_per_object);
        print_particle_note();
        m_initialized = 1;
    }

    void set_frame_index(int index) override { m_tracker_frame_index = index; }

    double get_tracking_error(cv::Mat* image, CvImageGenerator* objects, CvGroundTrueDataSet* truth) override {
        return m_tracker.check_tracking(image, objects, truth);
    }
    // -1.0 until an evaluation counted objects, and after one that counted none.
    double get_mean_error() override { return m_tracker.mean_error(); }
    int object_count() override { return m_tracker.target_count(); }

    // The first target (in list order) whose estimated box holds (x, y), the
    // right and bottom edges included; its particles and box alone are drawn
    // on grey. -1 when none; a negative id is returned without drawing.
    int pick_object(cv::Mat* image, int x, int y) override {
        for (const auto* r : m_tracker.targets()) {
            const double sx = r->estimate.sx, sy = r->estimate.sy;
            const double w = r->base_width, h = r->base_height;
            const int left = cvRound(r->estimate.x - 0.5 * w * sx);
            const int top = cvRound(r->estimate.y - 0.5 * h * sy);
            const int width = cvRound(w * sx), height = cvRound(h * sy);
            if (left <= x && top <= y && x - left <= width && y - top <= height) {
                if (r->id >= 0) draw_target_particles(image, r->id);
                return r->id;
            }
        }
        return -1;
    }

    void draw_target_particles(cv::Mat* image, int target_id) override {
        if (image == nullptr || image->empty()) return;
        auto& prototype = m_tracker.m_prototype;
        for (auto* r : m_tracker.targets()) {
            if (r->id != target_id) continue;
            prototype.select_subset(r->start_index, r);
            image->setTo(cv::Scalar(100, 100, 100));
            // One particle per sample: the target's own count; joint samples
            // holding several targets: the number of joint samples.
            const int count =
                prototype.m_joint_particle_size == 1 ? r->particle_count : joint_sample_count(prototype, *r);
            m_tracker.draw_target_particles(*image, count, target_id);
            m_tracker.draw_target_boxes(*image, target_id);
        }
    }

    void draw_ground_truth(cv::Mat* image, CvImageGenerator* objects, CvGroundTrueDataSet* truth) override {
        if (image == nullptr || image->empty()) return;
        m_tracker.draw_ground_truth(*image, objects, truth);
    }
    int count_id_switches(cv::Mat* image) override { return m_tracker.count_changed_objects(image); }

    int offer_detection(const cv::Mat* hue, int x, int y, int w, int h, const cv::Scalar& colour, int id) override {
        return m_tracker.accept_detection(hue ? *hue : cv::Mat(), x, y, w, h, colour, id);
    }
    int connect_detection_list(CvImageFeatureManagerBase<DetectionPoint>* list) override {
        tracker_global_parameter* global = m_tracker.global();
        if (global == nullptr) return 0;
        global->detections = list;
        return 1;
    }

    Tracker m_tracker;
    int m_initialized = 0;
    // The frame index last announced (the tracker itself keeps none).
    int m_tracker_frame_index = 0;

protected:
    // "number of paricle in ... tracker is %d\n"
    virtual void print_particle_note() = 0;
    // Drawn over the boxes; nothing by default.
    virtual void draw_overlay(cv::Mat& image) { (void)image; }

    const mip_color_filter* color_filter() const {
        const mip_roles* roles = mip_roles_of(this);
        return roles ? roles->m_color_filter : nullptr;
    }
    // The colour filter's colour-index image; empty without a colour filter.
    const cv::Mat& hue_image() const {
        static const cv::Mat none;
        const mip_color_filter* filter = color_filter();
        return filter ? filter->m_hue_image : none;
    }

private:
    template <class Prototype, class Record>
    static int joint_sample_count(const Prototype& prototype, const Record& r) {
        if constexpr (Tracker::joint_form)
            return prototype.m_joint_sample_count;
        else
            return r.particle_count;
    }
};
