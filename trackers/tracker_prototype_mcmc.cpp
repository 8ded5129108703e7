#include "trackers/tracker_prototype_mcmc.h"

#include <cstring>

#include "platform/console.h"
#include "trackers/tracker_prototype_common.h"

int mcmc_first_call = 1;

namespace {

// Box corners and sizes stay well inside the int range, so that the derived
// right, bottom and area of the box cannot overflow: a corner is held within
// 2^20 pixels of the origin and a side at 46340 pixels (any image is far
// smaller, so every realistic box is kept as it is).
int bounded(int v, int limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

}  // namespace

double tracker_prototype_mcmc::calc_likelihood(tracker_particle_mcmc& p) {
    tracker_variable_parameter_mcmc* target = p.target;
    const float wp = (target ? target->base_width : 0.f) * p.sx;
    const float hp = (target ? target->base_height : 0.f) * p.sy;
    const int left = bounded(tracker_round_pixel(double(p.x) - 0.5 * double(wp)), 1 << 20);
    const int top = bounded(tracker_round_pixel(double(p.y) - 0.5 * double(hp)), 1 << 20);
    const int width = bounded(tracker_round_pixel(wp), 46340);
    const int height = bounded(tracker_round_pixel(hp), 46340);
    const cv::Rect box(left, top, width, height);
    float L = 0.f;
    // The chains run on one thread: the first work set of the target.
    if (target && m_global)
        if (histogram_triple* set = target->work_set(0))
            L = sparse_box_likelihood(target->colour_model, *set, m_global->image, box, m_counts);
    p.rect.set(box);
    return double(L) + double(kWeightFloor);
}

double tracker_prototype_mcmc::chain_posterior(const tracker_particle_mcmc* state, int T) {
    double P = m_potential.joint_product(state, T);
    for (int k = 0; k < T; ++k) P *= double(state[k].likelihood);
    return P;
}

int tracker_prototype_mcmc::process_samples(int /*start*/, int count) {
    int N = count == -1 ? m_joint_sample_count : count;
    N = std::min(N, m_joint_sample_count);
    const int T = m_joint_particle_size;
    // A move picks its target by a draw modulo T: without a target there is
    // nothing to sample.
    if (N < 1 || T < 1 || !m_sample_buf || !m_global || !m_random.m_state || m_random.m_stream_count < 4) return 1;
    const int burn = int(N * 0.25);
    const int chains = std::min(kChains, N);  // fewer samples than chains: one chain per sample
    const int M = burn + N + 20 * T;

    if (mcmc_first_call) {
        platform::console_printf("MCMC parameters: N=%d Burn=%d\n", chains, burn);
        mcmc_first_call = 0;
    }
    if (m_recorded_sample_count == 0) m_recorded_sample_count = chains;

    double posterior[kChains];

    // All draws of the step, one pass per buffer.
    uint32_t* I;
    float* G1;
    float* G2;
    float* U;
    if (M <= m_max_sample_size) {
        I = static_cast<uint32_t*>(m_random_base[0]);
        G1 = static_cast<float*>(m_random_base[1]);
        G2 = static_cast<float*>(m_random_base[2]);
        U = static_cast<float*>(m_random_base[3]);
    } else {
        m_spare_integers.resize(std::size_t(M));
        for (auto& v : m_spare_floats) v.resize(std::size_t(M));
        I = m_spare_integers.data();
        G1 = m_spare_floats[0].data();
        G2 = m_spare_floats[1].data();
        U = m_spare_floats[2].data();
    }
    m_random.rand_integer(I, 0, M);
    m_random.randn_float(G1, 1, M);
    m_random.randn_float(G2, 2, M);
    m_random.rand_float(U, 3, M);

    select_subset(0, nullptr);
    sort_particles_by_weight(N);

    const float* noise = m_global->noise;
    const float sigma_x = noise[0], sigma_y = noise[1];
    const float sigma_sx = noise[2], sigma_sy = noise[3];
    const float sigma_mx = noise[4], sigma_my = noise[5];
    tracker_particle_mcmc* store = m_work_buf;  // chain c at store + c * T

    // Chain starts: the best samples, moved and reweighed in place.
    for (int c = 0; c < chains; ++c) {
        tracker_particle_mcmc* S = m_sample_index[c];
        for (int j = 0; j < T; ++j) {
            const int k = 2 * (c * T + j);
            tracker_particle_mcmc& s = S[j];
            if (random_walk) {
                s.x += G1[k] * sigma_x;
                s.y += G2[k] * sigma_y;
            } else {
                const float x1 = s.x + s.vx + G1[k] * sigma_x;
                const float y1 = s.y + s.vy + G2[k] * sigma_y;
                s.sx += G1[k + 1] * sigma_sx;
                s.sy += G2[k + 1] * sigma_sy;
                s.vx = x1 - s.x;
                s.vy = y1 - s.y;
                s.x = x1;
                s.y = y1;
                s.moved = 1;
            }
            s.likelihood = float(calc_likelihood(s));
        }
        posterior[c] = chain_posterior(S, T);
        std::memcpy(store + std::size_t(c) * T, S, sizeof(tracker_particle_mcmc) * std::size_t(T));
        S[0].weight = float(posterior[c]);
    }

    // Output order: storage order.
    for (int i = 0; i < N; ++i) m_sample_index[i] = m_sample_buf + std::size_t(i) * T;

    // Sampling: the chains take turns; after the burn-in each move's chain
    // state becomes the next output sample.
    int c = 0, o = 0, k = 20 * T;
    for (int i = -burn; i < N; ++i, ++k) {
        tracker_particle_mcmc* chain = store + std::size_t(c) * T;
        const int t = int(I[k] % uint32_t(T));
        tracker_particle_mcmc& s = chain[t];
        const tracker_particle_mcmc kept = s;
        s.x += G1[k] * sigma_mx;
        s.y += G2[k] * sigma_my;
        s.likelihood = float(calc_likelihood(s));
        const double proposed = chain_posterior(chain, T);
        if (accept_move(proposed, posterior[c], U[k])) {
            posterior[c] = proposed;
            chain[0].weight = float(proposed);
        } else {
            s = kept;
        }
        if (i >= 0) {
            for (int j = 0; j < T; ++j) chain[j].tag = (chain[j].tag & 0xFFF) | (o << 12);
            std::memcpy(m_sample_buf + std::size_t(o) * T, chain, sizeof(tracker_particle_mcmc) * std::size_t(T));
            ++o;
        }
        if (++c == chains) c = 0;
    }
    return 1;
}
