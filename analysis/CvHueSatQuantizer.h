#pragma once
// Hue-saturation colour quantiser: one integer pass over a BGR frame gives a
// grey-level image and a colour-index image. Chromatic pixels are binned by
// hue (and saturation when configured), very dark pixels go to dark_bin and
// weakly saturated ones to gray_bin. The per-pixel conversion is the 8-bit
// BGR->HSV (hue 0..180) and BT.601 BGR->grey arithmetic in fixed point.
#include <vector>

#include <opencv2/core.hpp>

class CvHueSatQuantizer {
public:
    int value_threshold = 10;       // value or grey level below it: dark
    int saturation_threshold = 30;  // saturation below it: grey
    int color_bins = 180;           // hue_bins x saturation_bins
    int hue_bins = 180;
    int saturation_bins = 1;            // 1: hue only in the one-channel index
    int dark_bin = 183;                 // color_bins + 3
    int gray_bin = 186;                 // color_bins + 6
    std::vector<int> luminance_table;   // 768: blue, green, red parts
    std::vector<int> hue_table;         // 181: hue 0..180 -> hue index
    std::vector<int> saturation_table;  // 256: saturation -> saturation index
    int tables_bins[2] = {0, 0};        // hue and saturation counts of the tables
    cv::Mat hsv_pixel, bgr_pixel;       // scratch pixels of bin_color

    CvHueSatQuantizer();

    // Sets the bin counts and rebuilds the tables. hue_bins x saturation_bins
    // + 9 must not exceed 256 for the indices to fit one byte.
    void set_bins(int hue, int saturation);
    // Number of colours of the index image: gray_bin + 3.
    int bin_count() const { return gray_bin + 3; }
    // Builds the luminance table once and the hue and saturation tables when
    // they are missing or were built for other counts.
    void init_tables();

    // Converts src (8-bit BGR) into grey (8-bit, one channel; may be null) and
    // index (8-bit, one or two channels), all of the same size. 1 after
    // converting; 0 when an image is missing or unsuitable, with nothing written.
    int quantize(const cv::Mat* src, cv::Mat* grey, cv::Mat* index);
    int quantize(const cv::Mat& src, cv::Mat* grey, cv::Mat& index) { return quantize(&src, grey, &index); }

    // The per-pixel pass behind quantize; grey may be null.
    void quantize_rows(const unsigned char* src, size_t src_step, unsigned char* grey, size_t grey_step,
                       unsigned char* index, size_t index_step, int width, int height, int index_channels) const;

    // Display colour (blue, green, red, 0) of bin a; b is the second channel
    // of a two-channel index image, -1 for one-channel images. Not re-entrant.
    cv::Scalar bin_color(int a, int b);

    // An index table in closed form: entry i is (i x multiplier + offset) >>
    // 20, plus delta[k] where i equals at[k]. Found by searching, checked
    // entry by entry; usable only while the table still holds `entries`.
    struct linear_index {
        std::vector<int> entries;  // the table it was fitted to
        bool usable = false;
        int multiplier = 0, offset = 0, exceptions = 0;
        int at[4] = {0, 0, 0, 0}, delta[4] = {0, 0, 0, 0};
        void fit(const std::vector<int>& table);
    };

private:
    // Closed forms of hue_table and saturation_table for the vector pass,
    // which then computes the indices instead of gathering them.
    linear_index m_hue_fit, m_saturation_fit;
};
