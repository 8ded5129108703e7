/*
 * Moves and weighs whole joint samples, stored as one flat array in which sub-particle j of sample
 * i sits at i * T + j. The random buffers use that same flat index, so noise must be drawn before
 * the transition reads it, and the observation then scores the moved positions. Both scale-noise
 * tests look at noise[2], which keeps the drawing and the moving in step.
 */
#include "trackers/tracker_prototype_jpf.h"

#include "trackers/tracker_prototype_common.h"

int tracker_prototype_jpf::on_generate_random_all(int n) {
    if (!m_random.m_state || m_random.m_stream_count < 4 || !m_global) return 1;
    // Widened before multiplying so that a large n times T cannot overflow int ahead of the clamp.
    const long long total = (long long)n * m_joint_particle_size;
    if (total < 1) return 1;
    // Never past the end of the random buffers (they hold one value per slot).
    const int count = int(std::min<long long>(total, m_max_sample_size));
    const float* noise = m_global->noise;
    for (int k = 0; k < 2; ++k)
        if (float* b = random_float(k)) m_random.randn_float(b, k, count, noise[k]);
    if (noise[2] != 0.f)
        for (int k = 2; k < 4; ++k)
            if (float* b = random_float(k)) m_random.randn_float(b, k, count, noise[2]);
    return 1;
}

void tracker_prototype_jpf::on_transition(int n) {
    if (!m_global || !m_current_sample) return;
    const long long total = std::min<long long>((long long)n * m_joint_particle_size, m_max_sample_size);
    const float* ra = random_float(0);
    const float* rb = random_float(1);
    const float* rc = random_float(2);
    const float* rd = random_float(3);
    // All four buffers are required here, even when the scale noise is 0 and the last two go
    // unread.
    if (total < 1 || !ra || !rb || !rc || !rd) return;
    const bool scale_noise = m_global->noise[2] != 0.f;
    tracker_particle_jpf* ps = m_current_sample;
    for (long long i = 0; i < total; ++i) {
        tracker_particle_jpf& p = ps[i];
        const float a = ra[i], b = rb[i];
        if (scale_noise || !random_walk) {
            const float x1 = p.x + p.vx + a;
            const float y1 = p.y + p.vy + b;
            if (scale_noise) {
                p.sx += rc[i];
                p.sy += rd[i];
            }
            // The new velocity is the whole displacement, noise included, so it must be taken
            // before p.x is overwritten: x = 100, vx = 2, a = 0.5 give x = 102.5 and vx = 2.5.
            p.vx = x1 - p.x;
            p.vy = y1 - p.y;
            p.x = x1;
            p.y = y1;
            p.moved = 1;
        } else {
            // The random walk leaves velocity, scale and the moved flag as they were.
            p.x += a;
            p.y += b;
        }
    }
}

double tracker_prototype_jpf::pair_product(const tracker_particle_jpf* sample, int T) {
    return m_potential.joint_product(sample, T);
}

void tracker_prototype_jpf::on_observation(int n) {
    const int T = m_joint_particle_size;
    if (!m_global || !m_current_sample || T < 1 || n < 1) return;
    if (int(m_target_records.size()) < T) return;
    // Rounds down to whole joint samples: room for 100 sub-particles with T = 3 gives at most 33
    // samples.
    const long long N = std::min<long long>(n, m_max_sample_size / T);
    const int W = tracker_image_width(*m_global);
    const int H = tracker_image_height(*m_global);
    const cv::Mat& image = m_global->image;
    // One thread weighs every sample: the first work set of each target.
    for (long long i = 0; i < N; ++i) {
        tracker_particle_jpf* sample = m_current_sample + i * T;
        for (int j = 0; j < T; ++j) {
            tracker_particle_jpf& s = sample[j];
            tracker_variable_parameter_jpf& target = *m_target_records[std::size_t(j)];
            const cv::Rect box =
                tracker_box_rule(s.x, s.y, s.sx, s.sy, target.base_width, target.base_height, 0, 0, W, H);
            histogram_triple* set = target.work_set(0);
            const float L = set ? sparse_box_likelihood(target.colour_model, *set, image, box, m_counts) : 0.f;
            s.likelihood = L + kWeightFloor;
            s.rect.set(box);
        }
        // Multiplied in double and narrowed once at the end; a pair product of 0.5 with
        // likelihoods 0.2 and 0.4 gives both sub-particles weight 0.04.
        double omega = pair_product(sample, T);
        for (int j = 0; j < T; ++j) omega *= double(sample[j].likelihood);
        const float w = float(omega);
        for (int j = 0; j < T; ++j) sample[j].weight = w;
    }
}
