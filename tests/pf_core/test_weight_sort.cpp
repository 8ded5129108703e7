// The weight sort of the particle-filter core must keep one exact order, also
// among equal weights: the order decides which particles the next resampling
// copies, so any other arrangement changes every later step. The reference
// below is the sort whose order is the contract (an iterative quicksort with
// a three-way partition and insertion sort below 8 entries); the core's sort
// must give the same permutation for every input, special floats included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pf_test_filters.h"

namespace {

using namespace pf_test;

// ---- Reference of the order: the weight sort as it was written first,
// ---- kept verbatim apart from being free functions over one particle type.
namespace reference_order {

using particle = tracker_particle_vexo;

struct weight_key {
    float w;
    particle* p;
};

float median3(float x, float y, float z) {
    return x < y ? (y < z ? y : (x < z ? z : x)) : (x < z ? x : (y < z ? z : y));
}
float median_weight(const weight_key* a, int lo, int hi) {
    const int n = hi - lo + 1;
    const int mid = lo + n / 2;
    if (n <= 40) return median3(a[lo].w, a[mid].w, a[hi].w);
    const int s = n / 8;
    return median3(median3(a[lo].w, a[lo + s].w, a[lo + 2 * s].w), median3(a[mid - s].w, a[mid].w, a[mid + s].w),
                   median3(a[hi - 2 * s].w, a[hi - s].w, a[hi].w));
}

void sort_keys(weight_key* a, int n) {
    struct Range {
        int lo, hi;
    };  // inclusive
    Range stack[64];
    int top = 0;
    stack[top++] = {0, n - 1};
    while (top > 0) {
        Range r = stack[--top];
        while (r.hi - r.lo + 1 >= 8) {
            const float pivot = median_weight(a, r.lo, r.hi);
            // Three-way partition: heavier | equal | lighter.
            int lt = r.lo, i = r.lo, gt = r.hi;
            while (i <= gt) {
                const float w = a[i].w;
                if (w > pivot)
                    std::swap(a[lt++], a[i++]);
                else if (w < pivot)
                    std::swap(a[i], a[gt--]);
                else
                    ++i;
            }
            // Loop on the smaller side, stack the larger: depth stays logarithmic.
            Range left{r.lo, lt - 1}, right{gt + 1, r.hi};
            if (left.hi - left.lo < right.hi - right.lo) std::swap(left, right);
            if (left.hi > left.lo) stack[top++] = left;
            r = right;
            if (r.hi <= r.lo) break;
        }
        for (int i = r.lo + 1; i <= r.hi; ++i) {
            const weight_key v = a[i];
            int j = i - 1;
            while (j >= r.lo && a[j].w < v.w) {
                a[j + 1] = a[j];
                --j;
            }
            a[j + 1] = v;
        }
    }
}

void sort_by_weight(particle** a, int n) {
    if (n < 2) return;
    std::vector<weight_key> keys(static_cast<std::size_t>(n));
    weight_key* k = keys.data();
    for (int i = 0; i < n; ++i) k[i] = {a[i]->weight, a[i]};
    sort_keys(k, n);
    for (int i = 0; i < n; ++i) a[i] = k[i].p;
}

}  // namespace reference_order

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kDenormal = std::numeric_limits<float>::denorm_min();

// Kinds of weight arrays: what the trackers produce (many equal weights,
// since particles on one box share its likelihood) and what stresses the
// partition (sorted runs, all equal, special floats).
enum class Kind { random, few_values, two_values, all_equal, ascending, descending, organ_pipe, special };
const char* kind_name(Kind k) {
    switch (k) {
        case Kind::random: return "random";
        case Kind::few_values: return "few values";
        case Kind::two_values: return "two values";
        case Kind::all_equal: return "all equal";
        case Kind::ascending: return "ascending";
        case Kind::descending: return "descending";
        case Kind::organ_pipe: return "organ pipe";
        case Kind::special: return "special floats";
    }
    return "?";
}

std::vector<float> make_weights(Kind kind, int n, std::mt19937& rng) {
    std::vector<float> w(static_cast<std::size_t>(n));
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    const int distinct = 1 + int(rng() % 12);
    for (int i = 0; i < n; ++i) {
        float& v = w[std::size_t(i)];
        switch (kind) {
            case Kind::random: v = uniform(rng); break;
            case Kind::few_values: v = 0.01f * float(rng() % unsigned(distinct)); break;
            case Kind::two_values: v = (rng() & 1) ? 0.25f : 0.5f; break;
            case Kind::all_equal: v = 0.75f; break;
            case Kind::ascending: v = float(i / 3); break;
            case Kind::descending: v = float(n - i / 3); break;
            case Kind::organ_pipe: v = float(std::min(i, n - i)); break;
            case Kind::special: {
                const float specials[] = {0.f,    -0.f, kDenormal, -kDenormal,
                                          kNaN,   kInf, -kInf,     std::numeric_limits<float>::max(),
                                          1e-30f, 0.5f, 0.5f,      1.f};
                v = specials[rng() % (sizeof specials / sizeof specials[0])];
                break;
            }
        }
    }
    return w;
}

// Sorts the index of `weights` with the core's sort and with the reference,
// from the same starting order, and compares the two permutations.
void expect_same_order(const std::vector<float>& weights, bool shuffled, std::mt19937& rng, const std::string& what) {
    const int n = int(weights.size());
    std::vector<tracker_particle_vexo> parts(weights.size());
    std::vector<tracker_particle_vexo*> start(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        parts[i].weight = weights[i];
        start[i] = &parts[i];
    }
    if (shuffled) std::shuffle(start.begin(), start.end(), rng);
    std::vector<tracker_particle_vexo*> got(start), want(start);
    VexoFilter::sort_by_weight(got.data(), n);
    reference_order::sort_by_weight(want.data(), n);
    for (std::size_t i = 0; i < weights.size(); ++i)
        ASSERT_EQ(got[i] - parts.data(), want[i] - parts.data()) << what << ", entry " << i;
}

TEST(WeightSortOrder, SamePermutationAsReference) {
    std::mt19937 rng(20261217);
    std::vector<int> sizes;
    for (int n = 0; n <= 20; ++n) sizes.push_back(n);
    for (int n : {39, 40, 41, 63, 64, 65, 299, 300, 301, 1000}) sizes.push_back(n);
    const Kind kinds[] = {Kind::random,    Kind::few_values, Kind::two_values, Kind::all_equal,
                          Kind::ascending, Kind::descending, Kind::organ_pipe, Kind::special};
    for (Kind kind : kinds)
        for (int n : sizes)
            for (int round = 0; round < 12; ++round) {
                const bool shuffled = round % 2 == 1;
                const std::vector<float> w = make_weights(kind, n, rng);
                expect_same_order(
                    w, shuffled, rng,
                    std::string(kind_name(kind)) + ", n " + std::to_string(n) + ", round " + std::to_string(round));
                if (HasFatalFailure()) return;
            }
}

// Weights taken from the likelihoods of neighbouring boxes: a few hundred
// particles on a few dozen distinct values, as in a tracker step.
TEST(WeightSortOrder, SamePermutationOnTrackerLikeWeights) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const int boxes = 5 + int(rng() % 80);
        std::vector<float> box_weight(static_cast<std::size_t>(boxes));
        std::gamma_distribution<float> g(2.f, 0.05f);
        for (float& b : box_weight) b = g(rng) + 1e-6f;
        std::geometric_distribution<int> pick(0.08);
        std::vector<float> w(300);
        for (float& v : w) v = box_weight[std::size_t(std::min(pick(rng), boxes - 1))];
        expect_same_order(w, false, rng, "round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}

}  // namespace
