#include "selftest/gaussian_background.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <opencv2/imgcodecs.hpp>

#include "platform/chunk_pool.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "selftest/selftest.h"
#include "platform/threads.h"

namespace {
std::size_t round_up32(std::size_t n) { return (n + 31) & ~std::size_t(31); }

using component = gaussian_background::component;

constexpr int kLanes = 8;         // pixels per block of the working copy
constexpr int kBlockFloats = 80;  // ten runs of kLanes floats

// Run of field f (0..2 means, 3 weight, 4 variance) of rank r in a block.
// Two runs share a 64-byte line; the second-ranked means and variance, which
// most frames leave alone, have two lines of their own, so that those lines
// stay clean: lines are first-ranked means 0 and 1 | mean 2 and variance |
// both weights | second-ranked means 0 and 1 | mean 2 and variance.
constexpr int kRunOf[2][5] = {{0, 1, 2, 4, 3}, {6, 7, 8, 5, 9}};
inline float* run(float* block, int rank, int f) { return block + kRunOf[rank][f] * kLanes; }
inline const float* run(const float* block, int rank, int f) { return block + kRunOf[rank][f] * kLanes; }

// The working copy is read and written whole every frame: on 2 MiB
// boundaries, with the kernel asked for huge pages (fewer TLB misses), where
// the system has them.
void* allocate_working_copy(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t alignment = bytes >= kHuge ? kHuge : 64;
    void* p = nullptr;
    if (posix_memalign(&p, alignment, (bytes + alignment - 1) / alignment * alignment) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    if (alignment == kHuge) madvise(p, (bytes + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
#endif
    return p;
}

void load_lane(const float* block, int rank, int lane, component& k) {
    for (int f = 0; f < 3; ++f) k.mean[f] = run(block, rank, f)[lane];
    k.weight = run(block, rank, 3)[lane];
    k.variance = run(block, rank, 4)[lane];
}

void store_lane(float* block, int rank, int lane, const component& k) {
    for (int f = 0; f < 3; ++f) run(block, rank, f)[lane] = k.mean[f];
    run(block, rank, 3)[lane] = k.weight;
    run(block, rank, 4)[lane] = k.variance;
}
}  // namespace

int gaussian_background::init(const cv::Mat& image) {
    release();
    if (image.empty() || image.type() != CV_8UC3) {
        platform::console_printf("background model: the first frame must be an 8-bit colour image\n");
        return 0;
    }
    if (!(m_init_var > 0.0f) || !std::isfinite(m_init_var)) {
        // A variance that is not positive makes every match test fail and
        // every fit undefined.
        platform::console_printf("background model: m_init_var must be positive (it is %g)\n", double(m_init_var));
        return 0;
    }
    const std::size_t pixels = std::size_t(image.rows) * std::size_t(image.cols);
    const std::size_t comp_bytes = round_up32(sizeof(component) * 2 * pixels);
    const std::size_t rank_bytes = round_up32(sizeof(component*) * 2 * pixels);
    const int blocks_per_row = (image.cols + kLanes - 1) / kLanes;
    const std::size_t blocks = std::size_t(image.rows) * std::size_t(blocks_per_row);
    const std::size_t state_bytes = sizeof(float) * kBlockFloats * blocks;
    void* block = nullptr;
    void* state = nullptr;
    try {
        block = cv::fastMalloc(comp_bytes + rank_bytes);
        state = allocate_working_copy(state_bytes + blocks);
    } catch (const cv::Exception&) {
    }
    if (!block || !state) {
        if (block) cv::fastFree(block);
        if (state) std::free(state);
        platform::console_printf("background model: out of memory for %d x %d pixels\n", image.cols, image.rows);
        return 0;
    }
    std::memset(block, 0, comp_bytes + rank_bytes);
    std::memset(state, 0, state_bytes + blocks);
    m_block = block;
    m_components = static_cast<component*>(block);
    m_rank = reinterpret_cast<component**>(static_cast<char*>(block) + comp_bytes);
    m_state = static_cast<float*>(state);
    m_swapped = static_cast<unsigned char*>(state) + state_bytes;
    m_blocks_per_row = blocks_per_row;
    m_model_rows = image.rows;
    m_model_cols = image.cols;
    for (std::size_t i = 0; i < pixels; ++i) {
        m_rank[2 * i] = &m_components[2 * i];
        m_rank[2 * i + 1] = &m_components[2 * i + 1];
    }

    cv::Mat start = image;
    if (!m_bg_file.empty()) {
        start = cv::imread(platform::resolve_path(m_bg_file).string(), cv::IMREAD_COLOR);
        if (start.empty()) platform::console_printf("background model: cannot load %s\n", m_bg_file.c_str());
    } else if (m_bg_image) {
        start = *m_bg_image;
    }
    if (!start.empty() && (start.rows != m_model_rows || start.cols != m_model_cols || start.type() != CV_8UC3)) {
        platform::console_printf("background model: the background image does not match the %d x %d frames\n",
                                 m_model_cols, m_model_rows);
        start = cv::Mat();
    }
    if (!start.empty()) {
        for (int r = 0; r < m_model_rows; ++r) {
            const cv::Vec3b* row = start.ptr<cv::Vec3b>(r);
            for (int c = 0; c < m_model_cols; ++c) {
                component& k = m_components[2 * (std::size_t(r) * m_model_cols + c)];
                for (int ch = 0; ch < 3; ++ch) k.mean[ch] = float(row[c][ch]);
                k.weight = 1.0f;
                k.variance = m_init_var;
                store_lane(m_state + kBlockFloats * (std::size_t(r) * m_blocks_per_row + c / kLanes), 0, c % kLanes, k);
            }
        }
    }
    return 1;
}

void gaussian_background::release() {
    if (m_block) cv::fastFree(m_block);
    if (m_state) std::free(m_state);
    m_block = nullptr;
    m_components = nullptr;
    m_rank = nullptr;
    m_state = nullptr;
    m_swapped = nullptr;
    m_blocks_per_row = 0;
    m_model_rows = m_model_cols = 0;
}

const gaussian_background::component* gaussian_background::ranked(int row, int col, int rank) const {
    if (!m_rank || row < 0 || col < 0 || row >= m_model_rows || col >= m_model_cols || rank < 0 || rank > 1)
        return nullptr;
    // The pixel's records and pointers as the store holds them: records 2i
    // and 2i + 1 keep their identity, the pointers give their ranks.
    const std::size_t i = std::size_t(row) * m_model_cols + col;
    const std::size_t b = std::size_t(row) * m_blocks_per_row + col / kLanes;
    const int lane = col % kLanes;
    const bool swapped = (m_swapped[b] >> lane) & 1;
    component* first = &m_components[2 * i + (swapped ? 1 : 0)];
    component* second = &m_components[2 * i + (swapped ? 0 : 1)];
    load_lane(m_state + kBlockFloats * b, 0, lane, *first);
    load_lane(m_state + kBlockFloats * b, 1, lane, *second);
    m_rank[2 * i] = first;
    m_rank[2 * i + 1] = second;
    return m_rank[2 * i + std::size_t(rank)];
}

namespace {

struct UpdateParams {
    float rho, sigmas2, new_weight, init_var, bg_threshold;
    int replace;
};

// One pixel: match, learn or replace, normalise, rank, mask.
inline unsigned char update_pixel(const UpdateParams& p, component** slot, const unsigned char* in) {
    const float rho = p.rho;
    const float x[3] = {float(in[0]), float(in[1]), float(in[2])};

    // 1. Match.
    int matched = -1;
    float dist2[2] = {0.f, 0.f};
    for (int k = 0; k < 2; ++k) {
        const component& m = *slot[k];
        if (m.weight == 0.0f) continue;
        double sum = 0.0;
        for (int ch = 0; ch < 3; ++ch) {
            const float d = x[ch] - m.mean[ch];
            sum += double(d) * double(d);
        }
        dist2[k] = float(sum);
        if (matched < 0 && double(dist2[k]) < double(p.sigmas2 * m.variance)) matched = k;
    }

    auto decay = [rho](component& m) {
        if (m.weight == 0.0f) return;
        if (m.weight > 0.001f)
            m.weight = m.weight * (1.0f - rho);
        else
            m.weight = 0.0f;  // dropped
    };

    if (matched >= 0) {
        // 2. Learn the matched component, decay the other.
        for (int k = 0; k < 2; ++k) {
            component& m = *slot[k];
            if (k != matched) {
                decay(m);
                continue;
            }
            m.weight = (1.0f - rho) * m.weight + rho;
            const double r2 = double(rho) * std::exp(-double(dist2[k]) / (2.0 * double(m.variance)));
            m.variance = float((1.0 - r2) * double(m.variance) + r2 * double(dist2[k]));
            for (int ch = 0; ch < 3; ++ch) m.mean[ch] = float((1.0 - r2) * double(m.mean[ch]) + r2 * double(x[ch]));
        }
    } else if (p.replace == 1) {
        // 3. Replace the second slot when the first is in use, else the first.
        const bool first_used = slot[0]->weight != 0.0f;
        component& fresh = first_used ? *slot[1] : *slot[0];
        for (int ch = 0; ch < 3; ++ch) fresh.mean[ch] = x[ch];
        fresh.weight = p.new_weight;
        fresh.variance = p.init_var;
        if (first_used) slot[0]->weight = float(double(slot[0]->weight) * (1.0 - double(rho)));
    } else {
        // 4. Only decay.
        decay(*slot[0]);
        decay(*slot[1]);
    }

    // 5. Normalise; weights that are all 0 stay 0.
    const float sum = slot[0]->weight + slot[1]->weight;
    if (sum > 0.0f) {
        slot[0]->weight = slot[0]->weight / sum;
        slot[1]->weight = slot[1]->weight / sum;
    }

    // 6. Rank by fit; equal fits keep their order.
    auto fit = [](const component& m) {
        return (m.weight == 0.0f || !(m.variance > 0.0f)) ? 0.0f : m.weight / std::sqrt(m.variance);
    };
    const float fit0 = fit(*slot[0]);
    const float fit1 = fit(*slot[1]);
    const component* matched_component = matched >= 0 ? slot[matched] : nullptr;
    if (fit1 != 0.0f && fit0 < fit1) std::swap(slot[0], slot[1]);

    // 7. Mask.
    return (matched_component && matched_component->weight >= p.bg_threshold) ? 0 : 255;
}

// update_pixel on lanes [first, last) of a block of the working copy.
void update_lanes_scalar(const UpdateParams& p, float* block, unsigned char& swapped, int first, int last,
                         const unsigned char* in, unsigned char* out) {
    for (int l = first; l < last; ++l) {
        component a, b;
        load_lane(block, 0, l, a);
        load_lane(block, 1, l, b);
        component* slot[2] = {&a, &b};
        out[l] = update_pixel(p, slot, in + 3 * l);
        store_lane(block, 0, l, *slot[0]);
        store_lane(block, 1, l, *slot[1]);
        if (slot[0] != &a) swapped = static_cast<unsigned char>(swapped ^ (1u << l));
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VEXO_BG_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Eight doubles: the widened lanes 0..3 and 4..7 of a float vector.
struct D2 {
    __m256d lo, hi;
};
inline D2 widen(__m256 v) {
    return D2{_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}
inline __m256 narrow(D2 d) { return _mm256_set_m128(_mm256_cvtpd_ps(d.hi), _mm256_cvtpd_ps(d.lo)); }

// update_pixel for the eight pixels of a block side by side: every step is
// done for all lanes with the same IEEE operations in the same order
// (branches become selections). Bit for bit the results of update_pixel.
void update_block(const UpdateParams& p, float* block, unsigned char& swapped, const unsigned char* in,
                  unsigned char* out) {
    const float rho = p.rho, omr = 1.0f - rho;
    const double rho_d = double(rho), omr_d = 1.0 - double(rho);
    auto sel = [](__m256 if_false, __m256 if_true, __m256 mask) { return _mm256_blendv_ps(if_false, if_true, mask); };
    const __m256 zero = _mm256_setzero_ps();

    __m256 X[3], M0[3], M1[3];
    {
        // The 24 bytes of eight pixels, one float vector per channel.
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i pick_lo[3] = {_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                    _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                                    _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)};
        const __m128i pick_hi[3] = {_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1),
                                    _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1),
                                    _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)};
        for (int ch = 0; ch < 3; ++ch) {
            const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(lo, pick_lo[ch]), _mm_shuffle_epi8(hi, pick_hi[ch]));
            X[ch] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
            M0[ch] = _mm256_load_ps(run(block, 0, ch));
            M1[ch] = _mm256_load_ps(run(block, 1, ch));
        }
    }
    const __m256 W0 = _mm256_load_ps(run(block, 0, 3)), V0 = _mm256_load_ps(run(block, 0, 4));
    const __m256 W1 = _mm256_load_ps(run(block, 1, 3)), V1 = _mm256_load_ps(run(block, 1, 4));

    // 1. Match: squared distances in double, stored as float.
    auto distance = [&](const __m256* M) {
        D2 s{};
        for (int ch = 0; ch < 3; ++ch) {
            const D2 d = widen(_mm256_sub_ps(X[ch], M[ch]));
            const __m256d qlo = _mm256_mul_pd(d.lo, d.lo), qhi = _mm256_mul_pd(d.hi, d.hi);
            if (ch == 0) {
                s = D2{qlo, qhi};
            } else {
                s.lo = _mm256_add_pd(s.lo, qlo);
                s.hi = _mm256_add_pd(s.hi, qhi);
            }
        }
        return narrow(s);
    };
    const __m256 D0 = distance(M0), D1 = distance(M1);
    const __m256 s2 = _mm256_set1_ps(p.sigmas2);
    const __m256 match0 =
        _mm256_and_ps(_mm256_cmp_ps(W0, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(D0, _mm256_mul_ps(s2, V0), _CMP_LT_OQ));
    const __m256 match1 = _mm256_andnot_ps(match0, _mm256_and_ps(_mm256_cmp_ps(W1, zero, _CMP_NEQ_UQ),
                                                                 _mm256_cmp_ps(D1, _mm256_mul_ps(s2, V1), _CMP_LT_OQ)));
    const __m256 any = _mm256_or_ps(match0, match1);
    const int any_bits = _mm256_movemask_ps(any);

    // 2. The matched component's learning: r2 = rho x exp(arg), one exp per
    // matched pixel, then (1 - r2) x a + r2 x b in double, stored as float,
    // for its variance (a variance, b distance) and means (a mean, b colour);
    // done once on the matched component's values.
    const __m256 VM = sel(V0, V1, match1), DM = sel(D0, D1, match1);
    __m256 LV = VM, LM[3];
    for (int ch = 0; ch < 3; ++ch) LM[ch] = sel(M0[ch], M1[ch], match1);
    if (any_bits != 0) {
        const D2 dm = widen(DM), vm = widen(VM);
        const __m256d two = _mm256_set1_pd(2.0), sign = _mm256_set1_pd(-0.0);
        alignas(32) double arg[kLanes], r2[kLanes];
        _mm256_store_pd(arg, _mm256_div_pd(_mm256_xor_pd(dm.lo, sign), _mm256_mul_pd(two, vm.lo)));
        _mm256_store_pd(arg + 4, _mm256_div_pd(_mm256_xor_pd(dm.hi, sign), _mm256_mul_pd(two, vm.hi)));
        for (int l = 0; l < kLanes; ++l) r2[l] = (any_bits >> l) & 1 ? rho_d * std::exp(arg[l]) : 0.0;
        const D2 R2{_mm256_load_pd(r2), _mm256_load_pd(r2 + 4)};
        const __m256d one_d = _mm256_set1_pd(1.0);
        const D2 Q{_mm256_sub_pd(one_d, R2.lo), _mm256_sub_pd(one_d, R2.hi)};
        auto learn = [&](__m256 a, __m256 b) {
            const D2 da = widen(a), db = widen(b);
            return narrow(D2{_mm256_add_pd(_mm256_mul_pd(Q.lo, da.lo), _mm256_mul_pd(R2.lo, db.lo)),
                             _mm256_add_pd(_mm256_mul_pd(Q.hi, da.hi), _mm256_mul_pd(R2.hi, db.hi))});
        };
        LV = learn(VM, DM);
        for (int ch = 0; ch < 3; ++ch) LM[ch] = learn(LM[ch], X[ch]);
    }

    const __m256 OMR = _mm256_set1_ps(omr), RHO = _mm256_set1_ps(rho);
    const __m256 lw0 = _mm256_add_ps(_mm256_mul_ps(OMR, W0), RHO), lw1 = _mm256_add_ps(_mm256_mul_ps(OMR, W1), RHO);
    const __m256 cut = _mm256_set1_ps(0.001f);
    const __m256 dw0 = sel(zero, _mm256_mul_ps(W0, OMR), _mm256_cmp_ps(W0, cut, _CMP_GT_OQ));
    const __m256 dw1 = sel(zero, _mm256_mul_ps(W1, OMR), _mm256_cmp_ps(W1, cut, _CMP_GT_OQ));
    const __m256 first_used = _mm256_cmp_ps(W0, zero, _CMP_NEQ_UQ);
    const __m256 replace = p.replace == 1 ? _mm256_andnot_ps(any, _mm256_castsi256_ps(_mm256_set1_epi32(-1))) : zero;
    const __m256 replace0 = _mm256_andnot_ps(first_used, replace), replace1 = _mm256_and_ps(first_used, replace);
    const __m256 NEW_W = _mm256_set1_ps(p.new_weight), INIT_V = _mm256_set1_ps(p.init_var);
    // The kept first slot's weight on replacement, in double.
    const D2 w0d = widen(W0);
    const __m256d omr_v = _mm256_set1_pd(omr_d);
    const __m256 kept0 = narrow(D2{_mm256_mul_pd(w0d.lo, omr_v), _mm256_mul_pd(w0d.hi, omr_v)});

    __m256 a_w = sel(dw0, sel(NEW_W, kept0, first_used), replace);
    a_w = sel(a_w, lw0, match0);
    __m256 b_w = sel(dw1, sel(W1, NEW_W, first_used), replace);
    b_w = sel(b_w, lw1, match1);
    const __m256 nv0 = sel(sel(V0, INIT_V, replace0), LV, match0);
    const __m256 nv1 = sel(sel(V1, INIT_V, replace1), LV, match1);
    __m256 NM0[3], NM1[3];
    for (int ch = 0; ch < 3; ++ch) {
        NM0[ch] = sel(sel(M0[ch], X[ch], replace0), LM[ch], match0);
        NM1[ch] = sel(sel(M1[ch], X[ch], replace1), LM[ch], match1);
    }
    // 5. Normalise.
    const __m256 sum = _mm256_add_ps(a_w, b_w);
    const __m256 positive = _mm256_cmp_ps(sum, zero, _CMP_GT_OQ);
    const __m256 nw0 = sel(a_w, _mm256_div_ps(a_w, sum), positive);
    const __m256 nw1 = sel(b_w, _mm256_div_ps(b_w, sum), positive);
    // 6. Fit and rank: swapped lanes exchange their two components.
    auto fit = [&](__m256 w, __m256 v) {
        const __m256 empty =
            _mm256_or_ps(_mm256_cmp_ps(w, zero, _CMP_EQ_OQ), _mm256_cmp_ps(v, zero, _CMP_NGT_UQ));  // !(v > 0)
        return sel(_mm256_div_ps(w, _mm256_sqrt_ps(v)), zero, empty);
    };
    const __m256 f0 = fit(nw0, nv0), f1 = fit(nw1, nv1);
    const __m256 swap = _mm256_and_ps(_mm256_cmp_ps(f1, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(f0, f1, _CMP_LT_OQ));
    // 7. Mask: background when the matched component's weight reaches the threshold.
    const __m256 matched_weight = sel(nw1, nw0, match0);
    const __m256 background =
        _mm256_and_ps(any, _mm256_cmp_ps(matched_weight, _mm256_set1_ps(p.bg_threshold), _CMP_GE_OQ));

    // A rank's means and variance change only in lanes that learn, replace
    // or swap; where no lane does, they are not written (the memory already
    // holds those values), which keeps their lines clean.
    const bool change0 = _mm256_movemask_ps(_mm256_or_ps(_mm256_or_ps(match0, replace0), swap)) != 0;
    const bool change1 = _mm256_movemask_ps(_mm256_or_ps(_mm256_or_ps(match1, replace1), swap)) != 0;
    auto store_pair = [&](int f, __m256 first, __m256 second) {
        if (change0) _mm256_store_ps(run(block, 0, f), sel(first, second, swap));
        if (change1) _mm256_store_ps(run(block, 1, f), sel(second, first, swap));
    };
    for (int ch = 0; ch < 3; ++ch) store_pair(ch, NM0[ch], NM1[ch]);
    store_pair(4, nv0, nv1);
    _mm256_store_ps(run(block, 0, 3), sel(nw0, nw1, swap));
    _mm256_store_ps(run(block, 1, 3), sel(nw1, nw0, swap));
    swapped = static_cast<unsigned char>(swapped ^ _mm256_movemask_ps(swap));
    // 255 for foreground lanes, 0 for background ones.
    const __m256i fg = _mm256_castps_si256(_mm256_xor_ps(background, _mm256_castsi256_ps(_mm256_set1_epi32(-1))));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(fg), _mm256_extracti128_si256(fg, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi16(words, words));
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

bool use_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

void gaussian_background::update(const cv::Mat& src, cv::Mat& mask) {
    if (src.empty() || mask.empty() || m_model_rows == 0 || !m_state) return;
    if (src.rows != m_model_rows || src.cols != m_model_cols || mask.rows != m_model_rows || mask.cols != m_model_cols)
        return;
    if (mask.type() != CV_8UC1 || src.type() != CV_8UC3) return;

    const UpdateParams p{
        1.0f / float(m_window), m_match_sigmas * m_match_sigmas, m_new_weight, m_init_var, m_bg_threshold, m_replace};
#ifdef VEXO_BG_AVX2
    const bool lanes = use_avx2();
#endif
    const int cols = m_model_cols, full_blocks = cols / kLanes;
    auto update_rows = [&](int first, int last) {
        for (int r = first; r < last; ++r) {
            const unsigned char* in = src.ptr<unsigned char>(r);
            unsigned char* out = mask.ptr<unsigned char>(r);
            float* blocks = m_state + kBlockFloats * std::size_t(r) * m_blocks_per_row;
            unsigned char* swapped = m_swapped + std::size_t(r) * m_blocks_per_row;
            int b = 0;
#ifdef VEXO_BG_AVX2
            if (lanes)
                for (; b < full_blocks; ++b)
                    update_block(p, blocks + kBlockFloats * b, swapped[b], in + 3 * kLanes * b, out + kLanes * b);
#endif
            for (; b < m_blocks_per_row; ++b)
                update_lanes_scalar(p, blocks + kBlockFloats * b, swapped[b], 0, std::min(kLanes, cols - kLanes * b),
                                    in + 3 * kLanes * b, out + kLanes * b);
        }
    };
    // Rows are independent: any split over threads gives the same model.
    int threads = thread_count > 0 ? thread_count : platform::thread_count();
    if (threads < 1 || std::size_t(m_model_rows) * std::size_t(cols) < 65536) threads = 1;
    // Pieces of about 4096 pixels: small enough to even out, large enough
    // that taking one costs nothing next to its work.
    const int rows_per_piece = std::max(1, 4096 / std::max(cols, 1));
    platform::run_bands(m_model_rows, rows_per_piece, threads, update_rows);
}

void test_gaussian_background() {
    gaussian_background model;
    cv::Mat source(5, 5, CV_8UC3, cv::Scalar(3, 2, 1));
    cv::Mat mask(5, 5, CV_8UC1, cv::Scalar(0));
    model.m_init_var = 0.04f;
    if (!model.init(source)) return;
    source.setTo(cv::Scalar(103, 102, 100));
    model.update(source, mask);
    model.release();
}
