#pragma once
// Pairwise interaction potential between the boxes of two particles of
// different targets: phi = exp(-(alpha * r)^2), r measuring their overlap.
// 1 for boxes that do not overlap; towards 0 as they overlap more.
#include <cmath>

#include "pf_core/CvRectEx.h"

struct tracker_potential {
    double sharpness = 3.0;  // alpha
    int type = 3;            // overlap measure: 1, 2, 3 or 99; any other value gives 1
    double threshold_of_likelihood = 0.01;
    int last_overlap = 0;  // overlap area of the last evaluated pair
    double threshold_of_sharpness = 0.01;
    double base_sharpness = 2.0;
    double min_sharpness = 0.8;
    double test_shift = 0.5;
    int test_new_potential = 0;

    // Potential of a (the particle being weighed) against b (may be null: 1.0).
    // Works for every particle type with a CvRectEx `rect`.
    template <class Particle>
    double calc(const Particle& a, const Particle* b) {
        if (!b || (type != 1 && type != 2 && type != 3 && type != 99)) return 1.0;
        const int o = overlap_area(a.rect, b->rect);
        last_overlap = o;
        if (o == 0) return 1.0;
        const double area_a = a.rect.area;
        const double area_b = b->rect.area;
        double r;
        switch (type) {
            case 1: r = (double(o) * double(o)) / (area_a * area_b); break;
            case 99: r = o * (0.5 / area_a + 0.5 / area_b); break;
            default: r = o / area_a; break;
        }
        return std::exp(((0 - r) * r) * sharpness * sharpness);
    }

    // Product of the potentials within a joint state of T targets: for type 1
    // (symmetric) each unordered pair once, for the other types every ordered
    // pair, the products of one target's pairs taken first.
    template <class Particle>
    double joint_product(const Particle* state, int T) {
        double P = 1.0;
        const bool unordered = type == 1;
        for (int k = 0; k < T; ++k) {
            double A = 1.0;
            for (int l = unordered ? k + 1 : 0; l < T; ++l) {
                if (l == k) continue;
                A *= calc(state[k], &state[l]);
            }
            P *= A;
        }
        return P;
    }

    // Sharpness of one neighbour pair: base_sharpness when more than
    // threshold_of_sharpness of the n particles' boxes miss the reference's
    // box (inclusive corners), else min_sharpness (also for n <= 0). A target
    // lying over its neighbour thus interacts with the weaker sharpness.
    template <class Particle>
    double choose_sharpness(const Particle* particles, const Particle& reference, int n) const {
        if (n <= 0 || particles == nullptr) return min_sharpness;
        int missing = 0;
        for (int i = 0; i < n; ++i)
            if (overlap_area(particles[i].rect, reference.rect) == 0) ++missing;
        return double(missing) / double(n) > threshold_of_sharpness ? base_sharpness : min_sharpness;
    }
};
