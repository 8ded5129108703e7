#pragma once
// Per-pixel background model for colour video: two Gaussian components per
// pixel over its colour (one variance for the three channels), learnt online
// with the learning rate 1 / m_window, ranked by weight / sqrt(variance). A
// pixel is background (0) when it matches a component whose weight is at
// least m_bg_threshold, foreground (255) otherwise.
#include <string>

#include <opencv2/core.hpp>

class gaussian_background {
public:
    // Means of channels 0..2, weight, variance; weight 0 = empty.
    struct component {
        float mean[3];
        float weight;
        float variance;
    };

    int m_window = 200;
    float m_init_var = -1.0f;  // must be set positive before init
    float m_new_weight = 0.05f;
    float m_bg_threshold = 0.5f;
    float m_match_sigmas = 2.5f;
    int m_replace = 1;
    std::string m_bg_file;                // picture to start from (empty: none)
    const cv::Mat* m_bg_image = nullptr;  // image to start from (not owned)
    int m_model_rows = 0;
    int m_model_cols = 0;
    // Threads of update (rows are shared out; the result does not depend on
    // it); 0: platform::thread_count() (OMP_NUM_THREADS or the CPUs the
    // process may run on).
    int thread_count = 0;

    gaussian_background() = default;
    ~gaussian_background() { release(); }
    gaussian_background(const gaussian_background&) = delete;
    gaussian_background& operator=(const gaussian_background&) = delete;

    // Sizes the model to the 8-bit three-channel image and starts every
    // pixel's first component from the background picture, the background
    // image or the image itself. 0 (with a message, no model) when the image
    // is not 8-bit three-channel or m_init_var is not positive.
    int init(const cv::Mat& image);
    // Learns the frame and writes the mask (0 background, 255 foreground).
    // Does nothing when the sizes or types do not fit the model.
    void update(const cv::Mat& src, cv::Mat& mask);
    void release();

    // Component of pixel (row, col) by rank 0 (first) or 1; null without a
    // model. The pixel's two component records and its ranking pointers in
    // the component store are brought up to date by this call; the pointer
    // stays valid until the next update or release.
    const component* ranked(int row, int col, int rank) const;

private:
    // The component store: two records per pixel, then two ranking pointers
    // per pixel. Updates work on m_state; ranked() copies a pixel back.
    void* m_block = nullptr;
    component* m_components = nullptr;
    component** m_rank = nullptr;  // two pointers per pixel
    // Working copy, eight pixels side by side per block, components in rank
    // order: per block ten runs of eight floats (first-ranked means of
    // channels 0..2, weight, variance, then the same for the second-ranked).
    float* m_state = nullptr;
    // One byte per block: bit l set when lane l's first-ranked component is
    // its record 2i + 1 of the store (the ranking pointers are swapped).
    unsigned char* m_swapped = nullptr;
    int m_blocks_per_row = 0;
};
