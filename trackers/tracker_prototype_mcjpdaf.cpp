#include "trackers/tracker_prototype_mcjpdaf.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/console.h"
#include "scenes/CvImageFeatureManagerBase.h"

namespace {

// Standard deviation of the Gaussian around a detection centre, squared.
constexpr double kDetectionVariance = 225.0;
// Squared Mahalanobis radius of a gate (three standard deviations).
constexpr double kGateRadius2 = 9.0;

bool all_finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

int jpda_cluster_note_pending = 1;

tracker_prototype_mcjpdaf::tracker_prototype_mcjpdaf() { m_no_detection.jpda_index = 0; }

tracker_prototype_mcjpdaf::~tracker_prototype_mcjpdaf() = default;

int tracker_prototype_mcjpdaf::process_samples(int /*start*/, int /*count*/) {
    if (m_target_records.empty()) return 0;
    // No scale noise: the common transition leaves every particle's scale.
    if (m_global) {
        m_global->noise[2] = 0.f;
        m_global->noise[3] = 0.f;
    }

    for (record* r : m_target_records) {
        const int n = r->particle_count;
        this->select_subset(r->start_index, r);
        this->resample(n);
        this->reset_pointers(n);
        on_generate_random_all(n);
        on_transition(n);
        // A JPDA target is never lost for leaving the image.
        r->particles_in_image = n;
        on_observation(n);
        if (n > 1) this->sort_particles_by_weight(n);
    }

    data_association();

    for (record* r : m_target_records) {
        const int n = r->particle_count;
        if (n < 1) continue;
        this->select_subset(r->start_index, r);
        particle* ps = m_current_sample;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += ps[i].weight;
        if (sum > 0.0 && std::isfinite(sum)) {
            for (int i = 0; i < n; ++i) ps[i].likelihood = ps[i].weight = static_cast<float>(ps[i].weight / sum);
        } else {
            // Nothing usable to normalise (every weight 0, or not finite):
            // equal weights rather than 0 / 0.
            const float equal = static_cast<float>(1.0 / n);
            for (int i = 0; i < n; ++i) ps[i].likelihood = ps[i].weight = equal;
        }
    }
    return 1;
}

void tracker_prototype_mcjpdaf::on_observation(int n) {
    record* rec = m_current_record;
    if (!rec || !m_global || n < 1 || !m_current_sample) return;
    CvImageFeatureManagerBase<DetectionPoint>* list = m_global->detections;
    if (!list) return;
    std::vector<DetectionPoint>* frame = list->get_frame_features();
    if (!frame || frame->empty()) return;

    int position = 1;
    for (DetectionPoint& d : *frame) {
        d.valid = 0;
        d.jpda_index = position++;
    }

    particle* ps = m_current_sample;

    // Gating statistics of the particle centres.
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < n; ++i) {
        sx += ps[i].x;
        sy += ps[i].y;
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = ps[i].x - mx, dy = ps[i].y - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    sxx /= n;
    sxy /= n;
    syy /= n;
    rec->particle_mean[0] = static_cast<float>(mx);
    rec->particle_mean[1] = static_cast<float>(my);
    rec->particle_covariance[0] = static_cast<float>(sxx);
    rec->particle_covariance[1] = static_cast<float>(sxy);
    rec->particle_covariance[2] = static_cast<float>(sxy);
    rec->particle_covariance[3] = static_cast<float>(syy);

    // Clutter density over the index image (the shared image size when the
    // image is missing; unchanged when neither has pixels).
    double area = static_cast<double>(m_global->image.cols) * static_cast<double>(m_global->image.rows);
    if (!(area > 0.0)) area = static_cast<double>(m_global->width) * static_cast<double>(m_global->height);
    if (area > 0.0) false_alarm_density = 1.0 / area;

    const double det = sxx * syy - sxy * sxy;
    float* inv = rec->inverse_covariance;
    if (det != 0.0) {
        inv[0] = static_cast<float>(syy / det);
        inv[1] = static_cast<float>(-sxy / det);
        inv[2] = static_cast<float>(-sxy / det);
        inv[3] = static_cast<float>(sxx / det);
        // A nearly singular cloud whose inverse leaves the float range is
        // treated as singular: a gate of infinities would give NaN distances.
        if (!all_finite(inv, 4)) inv[0] = inv[1] = inv[2] = inv[3] = 0.f;
    } else {
        inv[0] = inv[1] = inv[2] = inv[3] = 0.f;
    }

    // Per-detection likelihoods; the particle holds MAX slots, so later
    // detections are not weighed (the association skips such frames).
    const int D = std::min(static_cast<int>(frame->size()), MAX);
    double S[MAX] = {};
    for (int i = 0; i < n; ++i) {
        particle& p = ps[i];
        for (int j = 0; j < D; ++j) {
            const DetectionPoint& d = (*frame)[static_cast<std::size_t>(j)];
            const float dxf = d.rect.cx - p.x;
            const float dyf = d.rect.cy - p.y;
            const double dx = dxf, dy = dyf;
            const double e = std::exp(-0.5 * (dx * dx + dy * dy) / kDetectionVariance);
            p.per_detection_likelihood[j] = static_cast<float>(e + static_cast<double>(kWeightFloor));
            S[j] += e;
            p.likelihood = p.weight = p.per_detection_likelihood[j];
        }
    }
    for (int j = 0; j < D; ++j) {
        bool finite = S[j] > 0.0;
        for (int i = 0; i < n && finite; ++i) {
            float& share = ps[i].per_detection_likelihood[j];
            share = static_cast<float>(share / S[j]);
            finite = std::isfinite(share);
        }
        if (!finite) {
            // The detection is too far for the particles to see it: their
            // Gaussians underflowed, so that the floor over their sum leaves
            // the float range (or is x / 0). Equal shares instead of
            // infinities, which would turn into NaN weights.
            const float equal = static_cast<float>(1.0 / n);
            for (int i = 0; i < n; ++i) ps[i].per_detection_likelihood[j] = equal;
        }
        rec->predictive_likelihood[j + 1] = static_cast<float>(S[j] / n);
    }
}

void tracker_prototype_mcjpdaf::data_association() {
    m_last_walk = -1;
    const int T = static_cast<int>(m_target_records.size());
    if (T == 0 || T > MAX) return;
    if (!m_global || !m_global->detections) return;
    std::vector<DetectionPoint>* frame = m_global->detections->get_frame_features();
    if (!frame) return;
    const int D = static_cast<int>(frame->size());
    if (D == 0 || D > MAX) return;

    m_target_table[0] = &clutter_marker;
    for (int t = 0; t < T; ++t) m_target_table[t + 1] = m_target_records[static_cast<std::size_t>(t)];
    m_detection_table[0] = &m_no_detection;
    m_no_detection.jpda_index = 0;
    for (int j = 1; j <= D; ++j) {
        DetectionPoint& d = (*frame)[static_cast<std::size_t>(j - 1)];
        // The observation numbered it so; the posterior index relies on it.
        d.jpda_index = j;
        m_detection_table[j] = &d;
    }
    for (int j = 0; j < MAX; ++j) m_M2T[j] = &clutter_marker;
    for (int t = 0; t < MAX; ++t) m_assignment[t] = &m_no_detection;

    // Gates.
    for (int t = 0; t < T; ++t) {
        const record& r = *m_target_table[t + 1];
        const double i00 = r.inverse_covariance[0], i01 = r.inverse_covariance[1];
        const double i10 = r.inverse_covariance[2], i11 = r.inverse_covariance[3];
        m_Q[t][0] = 1;
        for (int j = 1; j <= D; ++j) {
            const DetectionPoint& d = *m_detection_table[j];
            const float dxf = r.particle_mean[0] - d.rect.cx;
            const float dyf = r.particle_mean[1] - d.rect.cy;
            const double dx = dxf, dy = dyf;
            const double d2 = (i00 * dx + i10 * dy) * dx + (dx * i01 + i11 * dy) * dy;
            m_Q[t][j] = d2 < kGateRadius2 ? 1 : 0;
        }
    }

    build_clusters(T, D);
    std::uint64_t whole = 1;  // hypotheses of the walk over all targets
    bool within = true;
    for (int c = 0; c < m_cluster_count; ++c) {
        m_current_cluster = c;
        m_cluster_hypotheses[c] = count_cluster_hypotheses();
        // Partial matchings of disjoint clusters multiply; the product is at
        // most the count of 12 targets gating 12 detections, far from the
        // 64-bit range.
        whole *= m_cluster_hypotheses[c];
        if (m_cluster_hypotheses[c] > cluster_limit) within = false;
    }
    if (whole > full_walk_limit && !within) {
        if (jpda_cluster_note_pending) {
            jpda_cluster_note_pending = 0;
            int targets = 0, detections = 0;
            for (int c = 0; c < m_cluster_count; ++c)
                if (m_cluster_hypotheses[c] > cluster_limit) {
                    targets = m_cluster_target_count[c];
                    detections = m_cluster_detection_count[c];
                    break;
                }
            platform::console_printf(
                "JPDA: %d targets share their gates with %d detections, more than %llu association "
                "hypotheses; such frames keep the weights of the observation\n",
                targets, detections, static_cast<unsigned long long>(cluster_limit));
        }
        m_last_walk = 2;
        return;
    }

    for (int t = 0; t < T; ++t) {
        record& r = *m_target_table[t + 1];
        for (int j = 0; j <= D; ++j) {
            r.marginal_association_posterior[j] = 0.f;
            m_beta[t][j] = 0.0;
        }
    }
    for (int j = 0; j < MAX; ++j) m_detection_used[j] = 0;

    if (whole <= full_walk_limit) {
        enumerate_hypotheses(0, T, D);
        m_last_walk = 0;
    } else {
        walk_clusters(T, D);
        m_last_walk = 1;
    }

    for (int t = 0; t < T; ++t) weigh_target(t, *m_target_table[t + 1], D);
}

void tracker_prototype_mcjpdaf::build_clusters(int T, int D) {
    // Union-find over the nodes: targets 0 .. T - 1, detections T .. T + D - 1.
    int parent[2 * MAX];
    for (int i = 0; i < T + D; ++i) parent[i] = i;
    auto root = [&parent](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (int t = 0; t < T; ++t)
        for (int j = 1; j <= D; ++j)
            if (m_Q[t][j]) {
                const int a = root(t), b = root(T + j - 1);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }

    // Clusters numbered by their first target; a node alone stays outside.
    int cluster_of_root[2 * MAX];
    for (int i = 0; i < T + D; ++i) cluster_of_root[i] = -1;
    m_cluster_count = 0;
    for (int t = 0; t < T; ++t) {
        bool gated = false;
        for (int j = 1; j <= D && !gated; ++j) gated = m_Q[t][j] != 0;
        m_target_cluster[t] = -1;
        if (!gated) continue;
        const int r = root(t);
        if (cluster_of_root[r] < 0) {
            const int c = m_cluster_count++;
            cluster_of_root[r] = c;
            m_cluster_target_count[c] = 0;
            m_cluster_detection_count[c] = 0;
        }
        const int c = cluster_of_root[r];
        m_target_cluster[t] = c;
        m_cluster_targets[c][m_cluster_target_count[c]++] = t;
    }
    for (int j = 1; j <= D; ++j) {
        const int c = cluster_of_root[root(T + j - 1)];
        m_detection_cluster[j - 1] = c;
        if (c >= 0) m_cluster_detections[c][m_cluster_detection_count[c]++] = j;
    }
}

std::uint64_t tracker_prototype_mcjpdaf::count_cluster_hypotheses() const {
    // Partial matchings, target by target: ways[mask] counts the choices of
    // the targets so far that use exactly the detections of mask (bits are
    // the cluster's detections). A target adds the choices that take one more
    // gated detection; walking the masks downwards reads the counts before
    // this target. The total of 12 x 12 (about 5.3e10) fits 64 bits.
    const int c = m_current_cluster;
    const int m = m_cluster_detection_count[c];
    std::vector<std::uint64_t> ways(std::size_t(1) << m, 0);
    ways[0] = 1;
    for (int k = 0; k < m_cluster_target_count[c]; ++k) {
        const int t = m_cluster_targets[c][k];
        unsigned gated = 0;
        for (int b = 0; b < m; ++b)
            if (m_Q[t][m_cluster_detections[c][b]]) gated |= 1u << b;
        for (unsigned mask = (1u << m) - 1; mask > 0; --mask) {
            std::uint64_t add = 0;
            for (unsigned bits = mask & gated; bits; bits &= bits - 1) add += ways[mask ^ (bits & (0u - bits))];
            ways[mask] += add;
        }
    }
    std::uint64_t total = 0;
    for (std::uint64_t w : ways) total += w;
    return total;
}

void tracker_prototype_mcjpdaf::walk_clusters(int T, int D) {
    // Each cluster's own sums: the probability of a cluster hypothesis is the
    // product over the cluster's detections, in list order, of lambda or the
    // source's predictive likelihood.
    double mass[MAX];
    for (int c = 0; c < m_cluster_count; ++c) {
        m_current_cluster = c;
        m_cluster_mass = 0.0;
        enumerate_cluster(0);
        mass[c] = m_cluster_mass;
    }
    // Every joint hypothesis is one hypothesis of each cluster, with the
    // detections outside every gate as clutter: a posterior of a target is
    // its cluster's sum times lambda per lone detection times the other
    // clusters' masses; a target without a gated detection is undetected in
    // every hypothesis and takes the whole mass.
    double lone = 1.0;
    for (int j = 0; j < D; ++j)
        if (m_detection_cluster[j] < 0) lone *= false_alarm_density;
    for (int c = 0; c < m_cluster_count; ++c) {
        double factor = lone;
        for (int o = 0; o < m_cluster_count; ++o)
            if (o != c) factor *= mass[o];
        for (int k = 0; k < m_cluster_target_count[c]; ++k) {
            const int t = m_cluster_targets[c][k];
            m_beta[t][0] *= factor;
            for (int b = 0; b < m_cluster_detection_count[c]; ++b) m_beta[t][m_cluster_detections[c][b]] *= factor;
        }
    }
    double whole = lone;
    for (int c = 0; c < m_cluster_count; ++c) whole *= mass[c];
    for (int t = 0; t < T; ++t) {
        if (m_target_cluster[t] < 0) m_beta[t][0] = whole;
        float* beta = m_target_table[t + 1]->marginal_association_posterior;
        for (int j = 0; j <= D; ++j) beta[j] = static_cast<float>(m_beta[t][j]);
    }
}

void tracker_prototype_mcjpdaf::enumerate_cluster(int level) {
    const int c = m_current_cluster;
    if (level == m_cluster_target_count[c]) {
        double P = 1.0;
        for (int b = 0; b < m_cluster_detection_count[c]; ++b) {
            const int j = m_cluster_detections[c][b];
            const record* source = m_M2T[j - 1];
            P *=
                source == &clutter_marker ? false_alarm_density : static_cast<double>(source->predictive_likelihood[j]);
        }
        for (int k = 0; k < level; ++k) {
            const int t = m_cluster_targets[c][k];
            m_beta[t][m_assignment[t]->jpda_index] += P;
        }
        m_cluster_mass += P;
        return;
    }
    const int t = m_cluster_targets[c][level];
    enumerate_cluster(level + 1);
    for (int b = 0; b < m_cluster_detection_count[c]; ++b) {
        const int j = m_cluster_detections[c][b];
        if (!m_Q[t][j] || m_detection_used[j - 1]) continue;
        m_detection_used[j - 1] = 1;
        m_M2T[j - 1] = m_target_table[t + 1];
        m_assignment[t] = m_detection_table[j];
        enumerate_cluster(level + 1);
        m_M2T[j - 1] = &clutter_marker;
        m_assignment[t] = &m_no_detection;
        m_detection_used[j - 1] = 0;
    }
}

void tracker_prototype_mcjpdaf::enumerate_hypotheses(int t, int T, int D) {
    if (t == T) {
        double P = 1.0;
        for (int j = 0; j < D; ++j) {
            const record* source = m_M2T[j];
            P *= source == &clutter_marker ? false_alarm_density
                                           : static_cast<double>(source->predictive_likelihood[j + 1]);
        }
        for (int k = 0; k < T; ++k) {
            const int i = m_assignment[k]->jpda_index;
            float& beta = m_target_table[k + 1]->marginal_association_posterior[i];
            beta = static_cast<float>(static_cast<double>(beta) + P);
            m_beta[k][i] += P;
        }
        return;
    }
    if (m_Q[t][0]) enumerate_hypotheses(t + 1, T, D);
    for (int j = 1; j <= D; ++j) {
        if (!m_Q[t][j] || m_detection_used[j - 1]) continue;
        m_detection_used[j - 1] = 1;
        m_M2T[j - 1] = m_target_table[t + 1];
        m_assignment[t] = m_detection_table[j];
        enumerate_hypotheses(t + 1, T, D);
        m_M2T[j - 1] = &clutter_marker;
        m_assignment[t] = &m_no_detection;
        m_detection_used[j - 1] = 0;
    }
}

void tracker_prototype_mcjpdaf::weigh_target(int t, record& r, int D) {
    const int n = r.particle_count;
    if (n < 1) return;
    this->select_subset(r.start_index, &r);
    particle* ps = m_current_sample;
    const float* beta = r.marginal_association_posterior;
    float largest = 0.f;
    for (int j = 0; j <= D; ++j) largest = std::max(largest, beta[j]);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double w = beta[0];
        for (int j = 1; j <= D; ++j) w += static_cast<float>(beta[j] * ps[i].per_detection_likelihood[j - 1]);
        ps[i].weight = static_cast<float>(w);
        sum += ps[i].weight;
    }
    if (largest >= FLT_MIN && sum > 0.0 && std::isfinite(sum)) return;

    // The float posteriors have underflowed (many clutter detections make
    // every hypothesis tiny): weigh with the double sums, scaled by their
    // largest entry. The normalisation of the step cancels the scale.
    double m = 0.0;
    for (int j = 0; j <= D; ++j) m = std::max(m, m_beta[t][j]);
    if (!(m > 0.0) || !std::isfinite(m)) return;
    for (int i = 0; i < n; ++i) {
        double w = m_beta[t][0] / m;
        for (int j = 1; j <= D; ++j) w += (m_beta[t][j] / m) * ps[i].per_detection_likelihood[j - 1];
        ps[i].weight = static_cast<float>(w);
    }
}
