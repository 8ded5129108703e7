#include "engine/mip_syn_images_generator.h"

#include "engine/CvEngine_of_Image_Processing.h"

mip_syn_images_generator::mip_syn_images_generator() {
    m_name = "SynImage";
    m_timed = 0;
    m_show_mode = show_no_image;
    m_is_tracker = 0;
}

void mip_syn_images_generator::on_src_change() {
    const SceneSetupResult result = m_scene.set_up();
    m_setup_done = true;
    m_setup_status = result.status;
    if (!result.ok()) {
        // The message is out; the driver ends the run. A background that
        // exists still becomes the source, so the rest of the chain finds a
        // frame to size its images from.
        if (m_engine && m_engine->m_src.empty() && !m_generator.frame.empty())
            m_engine->set_src_image(m_generator.frame);
        return;
    }
    m_roi = result.region;
    if (m_engine) m_engine->set_src_image(m_generator.frame);
    if (m_set_roi) m_set_roi(m_roi);
}

void mip_syn_images_generator::image_processing() {
    if (m_generator.frame.empty() || setup_failed()) return;
    m_scene.render_next_frame();
    if (m_engine) m_engine->set_frame_index(m_generator.frame_counter);
    m_scene.run_script();
}

void mip_syn_images_generator::on_key_down(int key) { m_scene.on_key_down(key); }
