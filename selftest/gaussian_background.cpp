#include "selftest/gaussian_background.h"

#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>

#include "platform/console.h"
#include "platform/paths.h"
#include "selftest/selftest.h"

namespace {
std::size_t round_up32(std::size_t n) { return (n + 31) & ~std::size_t(31); }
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
    void* block = nullptr;
    try {
        block = cv::fastMalloc(comp_bytes + rank_bytes);
    } catch (const cv::Exception&) {
        block = nullptr;
    }
    if (!block) {
        platform::console_printf("background model: out of memory for %d x %d pixels\n", image.cols, image.rows);
        return 0;
    }
    std::memset(block, 0, comp_bytes + rank_bytes);
    m_block = block;
    m_components = static_cast<component*>(block);
    m_rank = reinterpret_cast<component**>(static_cast<char*>(block) + comp_bytes);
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
                component& k = *m_rank[2 * (std::size_t(r) * m_model_cols + c)];
                for (int ch = 0; ch < 3; ++ch) k.mean[ch] = float(row[c][ch]);
                k.weight = 1.0f;
                k.variance = m_init_var;
            }
        }
    }
    return 1;
}

void gaussian_background::release() {
    if (m_block) cv::fastFree(m_block);
    m_block = nullptr;
    m_components = nullptr;
    m_rank = nullptr;
    m_model_rows = m_model_cols = 0;
}

const gaussian_background::component* gaussian_background::ranked(int row, int col, int rank) const {
    if (!m_rank || row < 0 || col < 0 || row >= m_model_rows || col >= m_model_cols || rank < 0 || rank > 1)
        return nullptr;
    return m_rank[2 * (std::size_t(row) * m_model_cols + col) + std::size_t(rank)];
}

void gaussian_background::update(const cv::Mat& src, cv::Mat& mask) {
    if (src.empty() || mask.empty() || m_model_rows == 0 || !m_rank) return;
    if (src.rows != m_model_rows || src.cols != m_model_cols || mask.rows != m_model_rows ||
        mask.cols != m_model_cols)
        return;
    if (mask.type() != CV_8UC1 || src.type() != CV_8UC3) return;

    const float rho = 1.0f / float(m_window);
    const float sigmas2 = m_match_sigmas * m_match_sigmas;
    for (int r = 0; r < m_model_rows; ++r) {
        const cv::Vec3b* in = src.ptr<cv::Vec3b>(r);
        unsigned char* out = mask.ptr<unsigned char>(r);
        for (int c = 0; c < m_model_cols; ++c) {
            component** slot = &m_rank[2 * (std::size_t(r) * m_model_cols + c)];
            const float x[3] = {float(in[c][0]), float(in[c][1]), float(in[c][2])};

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
                if (matched < 0 && double(dist2[k]) < double(sigmas2 * m.variance)) matched = k;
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
            } else if (m_replace == 1) {
                // 3. Replace the second slot when the first is in use, else the first.
                const bool first_used = slot[0]->weight != 0.0f;
                component& fresh = first_used ? *slot[1] : *slot[0];
                for (int ch = 0; ch < 3; ++ch) fresh.mean[ch] = x[ch];
                fresh.weight = m_new_weight;
                fresh.variance = m_init_var;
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
            out[c] = (matched_component && matched_component->weight >= m_bg_threshold) ? 0 : 255;
        }
    }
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
