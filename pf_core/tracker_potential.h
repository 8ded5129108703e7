#pragma once
// Pairwise interaction potential between the boxes of two particles of
// different targets: phi = exp(-(alpha * r)^2), r measuring their overlap.
// 1 for boxes that do not overlap; towards 0 as they overlap more.
#include <cmath>

#include "pf_core/CvRectEx.h"

// Overlap measures r of the potential (tracker_potential::type, the
// potential_type_of_* settings), with o the pixels two boxes have in common
// and A_a, A_b their areas. Any other value makes every potential 1.
enum tracker_potential_type {
    potential_squared_overlap = 1,    // o^2 / (A_a * A_b): symmetric, 1 only for identical boxes
    potential_covered_share = 2,      // o / A_a: the share of a's box that b covers
    potential_covered_share_alt = 3,  // the same measure as potential_covered_share
    potential_mean_share = 99,        // o * (0.5 / A_a + 0.5 / A_b): the mean of both boxes' shares
};

struct tracker_potential {
    double sharpness = 3.0;  // alpha
    // Overlap measure, a tracker_potential_type; any other value gives 1.
    int type = potential_covered_share_alt;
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
        if (!b || (type != potential_squared_overlap && type != potential_covered_share &&
                   type != potential_covered_share_alt && type != potential_mean_share))
            return 1.0;
        const int o = overlap_area(a.rect, b->rect);
        last_overlap = o;
        if (o == 0) return 1.0;
        const double area_a = a.rect.area;
        const double area_b = b->rect.area;
        double r;
        switch (type) {
            case potential_squared_overlap: r = (double(o) * double(o)) / (area_a * area_b); break;
            case potential_mean_share: r = o * (0.5 / area_a + 0.5 / area_b); break;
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
        const bool unordered = type == potential_squared_overlap;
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
