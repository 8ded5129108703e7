// Pedestrian detector, detection side: scale list, window geometry, the
// descriptor layout the classifier weights expect, scores, thread-count
// independence, grouping and suppression, refusals and console traces.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "analysis/CvHoG.h"
#include "platform/console.h"
#include "tests/support/scoped_threads.h"

namespace {

// A detector for one scale only, on one thread, silent, with weights that make every
// window a hit (all 1: each normalised block adds about 2.8, far above the
// bias) unless others are given.
void single_scale(CvHoG& hog, double scale) {
    hog.verbose = 0;
    hog.min_scale = scale;
    hog.max_scale = scale * 1.01;
    hog.detector.assign(3780, 1.f);
    hog.thread_count = 1;  // one scale: no team needed
}

int descriptor_index(int bx, int by, int cx, int cy, int bin) { return (bx * 15 + by) * 36 + (cx * 2 + cy) * 9 + bin; }

DetectionPoint hit(int x, int y, int w, int h, float score) {
    DetectionPoint p;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.score = score;
    p.count = 1;
    p.valid = 1;
    return p;
}

// Draws a dark upright stick figure (head, torso, arms, legs) about 40 x 120
// pixels at scale 1, centred on column cx, with its head's top near row top.
cv::Rect draw_figure(cv::Mat& image, int cx, int top, double s, int grey) {
    auto at = [&](double x, double y) { return cv::Point(cvRound(cx + x * s), cvRound(top + y * s)); };
    const cv::Scalar c(grey);
    cv::circle(image, at(0, 14), cvRound(9 * s), c, cv::FILLED, cv::LINE_AA);
    cv::ellipse(image, at(0, 48), cv::Size(cvRound(14 * s), cvRound(24 * s)), 0, 0, 360, c, cv::FILLED, cv::LINE_AA);
    cv::line(image, at(-6, 68), at(-9, 112), c, cvRound(8 * s), cv::LINE_AA);
    cv::line(image, at(6, 68), at(9, 112), c, cvRound(8 * s), cv::LINE_AA);
    cv::line(image, at(-13, 32), at(-17, 70), c, cvRound(5 * s), cv::LINE_AA);
    cv::line(image, at(13, 32), at(17, 70), c, cvRound(5 * s), cv::LINE_AA);
    return cv::Rect(at(-20, 5), at(20, 116));
}

double overlap_ratio(const cv::Rect& a, const cv::Rect& b) { return double((a & b).area()) / double((a | b).area()); }

}  // namespace

TEST(HoGDetection, PublishedWeightsFindDrawnFiguresWhereOpenCvsDetectorDoes) {
    cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(170));
    const cv::Rect figures[] = {draw_figure(frame, 80, 40, 1.0, 40), draw_figure(frame, 230, 30, 1.3, 60)};
    // Sensor-like noise, so that the background is not perfectly flat.
    cv::Mat noise(frame.size(), CV_16S), wide;
    cv::RNG(1).fill(noise, cv::RNG::NORMAL, 0, 10);
    frame.convertTo(wide, CV_16S);
    wide += noise;
    wide.convertTo(frame, CV_8U);

    CvHoG hog;
    hog.verbose = 0;
    ASSERT_EQ(hog.init(&frame), 1);
    ASSERT_EQ(hog.process(&frame), 1);
    cv::HOGDescriptor reference;
    reference.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    std::vector<cv::Rect> found;
    reference.detectMultiScale(frame, found, 0, cv::Size(8, 8), cv::Size(), 1.05, 2);
    ASSERT_EQ(found.size(), 2u);

    // One detection per figure, each around its figure and beside the
    // reference detector's box; nothing on the empty background.
    ASSERT_EQ(hog.hits.size(), 2u);
    for (const DetectionPoint& d : hog.hits) {
        const cv::Rect box = d.rect.rect();
        SCOPED_TRACE(::testing::Message() << box);
        int covered = 0;
        for (const cv::Rect& f : figures)
            if ((box & f) == f) ++covered;
        EXPECT_EQ(covered, 1);
        double best = 0;
        for (const cv::Rect& r : found) best = std::max(best, overlap_ratio(box, r));
        EXPECT_GT(best, 0.7);
        EXPECT_GT(d.score, 0.f);
    }
}

TEST(HoGDetection, ScaleListSkipsCandidatesThatRepeatCellAndStep) {
    CvHoG hog;
    hog.verbose = 0;
    std::vector<double> scales = hog.scale_list();
    ASSERT_EQ(scales.size(), 22u);
    EXPECT_EQ(scales.front(), 0.5);
    // The 29 candidates are 0.5 x 1.05^k; the kept ones miss k = 1, 2, 4, 6, 8, 11, 14
    // (about 0.525, 0.551, 0.608, 0.670, 0.739, 0.855, 0.990).
    std::vector<int> kept_k;
    for (double s : scales) kept_k.push_back(int(std::lround(std::log(s / 0.5) / std::log(1.05))));
    const std::vector<int> skipped = {1, 2, 4, 6, 8, 11, 14};
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(std::count(kept_k.begin(), kept_k.end(), k), std::count(skipped.begin(), skipped.end(), k) ? 0 : 1)
            << "candidate " << k;
    // Cells of 8 pixels with a window step of 8 first at the scale near
    // 1.0395 (box 67 x 133).
    const auto first8 = std::find_if(scales.begin(), scales.end(),
                                     [](double s) { return cvRound(8 * s) == 8 && int(std::floor(8 * s)) == 8; });
    ASSERT_NE(first8, scales.end());
    EXPECT_NEAR(*first8, 1.0395, 1e-4);
    EXPECT_EQ(cvRound(64 * *first8), 67);
    EXPECT_EQ(cvRound(128 * *first8), 133);

    hog.max_scale = 1.5;
    EXPECT_EQ(hog.scale_list().size(), 16u);
    hog.verbose = 1;
    {
        platform::ConsoleCapture capture;
        hog.scale_list();
        const std::string text = capture.text();
        // 23 candidates examined, 16 kept: 7 traces.
        std::size_t lines = 0;
        for (std::size_t at = text.find("\tSKIP scale="); at != std::string::npos; at = text.find("\tSKIP", at + 1))
            ++lines;
        EXPECT_EQ(lines, 7u);
        EXPECT_NE(text.find("\tSKIP scale=0.525\n"), std::string::npos);
    }
    for (double top : {0.5, 0.3}) {
        hog.max_scale = top;
        EXPECT_TRUE(hog.scale_list().empty());
    }
}

TEST(HoGDetection, WindowsStayInsideTheFrameWithRoomToSpare) {
    struct Case {
        int cols, rows;
        double scale;
        int windows;
        int box_w, box_h;
    };
    // Window corners run while x < columns - W and y < rows - H, W x H being
    // whole scaled cells (8 x 16 of them).
    const Case cases[] = {
        {64, 128, 1.0395, 0, 67, 133},                              // exactly as large as the window: none
        {72, 136, 1.0395, 1, 67, 133}, {73, 137, 1.0, 4, 64, 128},  // steps of 8: x and y in {0, 8}
        {64, 128, 0.5, 128, 32, 64},                                // W 32, H 64, steps of 4: 8 x 16 corners
        {65, 129, 0.5, 153, 32, 64},                                // 9 x 17 corners
        {20, 30, 0.5, 0, 32, 64},                                   // smaller than the window
        {100, 60, 0.5, 0, 32, 64},                                  // wide but too low
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " at scale " << c.scale);
        const cv::Mat frame(c.rows, c.cols, CV_8UC1, cv::Scalar(90));
        CvHoG hog;
        single_scale(hog, c.scale);
        ASSERT_EQ(hog.init(&frame), 1);
        ASSERT_EQ(hog.process(&frame), 1);
        ASSERT_EQ(int(hog.raw_hits.size()), c.windows);
        for (const DetectionPoint& p : hog.raw_hits) {
            EXPECT_EQ(p.width, c.box_w);
            EXPECT_EQ(p.height, c.box_h);
            EXPECT_FLOAT_EQ(p.scale, float(c.scale));
            EXPECT_EQ(p.count, 1);
            EXPECT_EQ(p.valid, 1);
            EXPECT_EQ(p.rect.area, 0);  // raw hits leave the extended rectangle empty
            EXPECT_GT(p.score, 0.f);
        }
        if (c.windows == 0) {
            EXPECT_TRUE(hog.hits.empty());
        }
    }
}

TEST(HoGDetection, ClassifierWeightsAreReadInTheirDescriptorLayout) {
    // A short vertical bright bar lies in exactly one cell (column gx, row gy)
    // of the window at (0, 0) of an 80 x 144 frame; its horizontal gradients
    // vote into bins 8 and 0. Weights on bin 8 of that cell, in the blocks
    // that hold it as their upper-right or lower-left cell, make that window
    // the only hit; the same weights in transposed cell or block order miss.
    struct Case {
        int gx, gy;
    };
    for (const Case& c : {Case{2, 13}, Case{5, 3}, Case{1, 1}, Case{6, 14}}) {
        for (int layout = 0; layout < 3; ++layout) {  // 0 right, 1 cells transposed, 2 blocks transposed
            SCOPED_TRACE(::testing::Message() << "cell " << c.gx << "," << c.gy << " layout " << layout);
            cv::Mat frame(144, 80, CV_8UC1, cv::Scalar(40));
            frame(cv::Rect(c.gx * 8 + 3, c.gy * 8 + 2, 2, 4)).setTo(cv::Scalar(240));
            CvHoG hog;
            single_scale(hog, 1.0);
            hog.detector.assign(3780, 0.f);
            for (int cx = 0; cx < 2; ++cx) {
                const int cy = 1 - cx;
                const int bx = c.gx - cx, by = c.gy - cy;
                int index = descriptor_index(bx, by, cx, cy, 8);
                if (layout == 1) index = descriptor_index(bx, by, cy, cx, 8);
                if (layout == 2) index = (by * 7 + bx) * 36 + (cx * 2 + cy) * 9 + 8;
                hog.detector[static_cast<std::size_t>(index)] = 100.f;
            }
            ASSERT_EQ(hog.init(&frame), 1);
            ASSERT_EQ(hog.process(&frame), 1);
            if (layout == 0) {
                ASSERT_EQ(hog.raw_hits.size(), 1u);
                EXPECT_EQ(hog.raw_hits[0].x, 0);
                EXPECT_EQ(hog.raw_hits[0].y, 0);
                ASSERT_EQ(hog.hits.size(), 1u);
                EXPECT_EQ(hog.hits[0].rect.rect(), cv::Rect(0, 0, 64, 128));
            } else {
                EXPECT_TRUE(hog.raw_hits.empty());
            }
        }
    }
}

TEST(HoGDetection, ScoreIsTheBiasedDotProductOfTheClippedNormalisedBlocks) {
    // Reference: cell histograms summed pixel by pixel from the detector's own
    // votes, each block normalised (L2, clip, L2), dotted with the weights.
    // At scale 1 the windows step by whole blocks; near 1.09 cells and block
    // strides are 9 pixels while windows step by 8.
    cv::Mat frame(160, 100, CV_8UC1);
    cv::RNG rng(17);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(frame, frame, cv::Size(5, 5), 1.5);
    struct Case {
        double scale;
        int windows, cell, step;
    };
    for (const Case& c : {Case{1.0, 20, 8, 8}, Case{0.5 * std::pow(1.05, 16), 8, 9, 8}}) {
        SCOPED_TRACE(c.scale);
        CvHoG hog;
        single_scale(hog, c.scale);
        for (float& w : hog.detector) w = rng.uniform(0.f, 1.f);
        ASSERT_EQ(hog.init(&frame), 1);
        ASSERT_EQ(hog.process(&frame), 1);
        ASSERT_EQ(int(hog.raw_hits.size()), c.windows);
        for (const DetectionPoint& p : hog.raw_hits) {
            SCOPED_TRACE(::testing::Message() << "window " << p.x << "," << p.y);
            EXPECT_EQ(p.x % c.step, 0);
            EXPECT_EQ(p.y % c.step, 0);
            double score = -6.6657915;
            for (int bx = 0; bx < 7; ++bx)
                for (int by = 0; by < 15; ++by) {
                    std::vector<double> block(36, 0.0);
                    for (int cx = 0; cx < 2; ++cx)
                        for (int cy = 0; cy < 2; ++cy)
                            for (int y = 0; y < c.cell; ++y)
                                for (int x = 0; x < c.cell; ++x) {
                                    const HOG_T& r = hog.pixel_records.ptr<HOG_T>(p.y + (by + cy) * c.cell +
                                                                                  y)[p.x + (bx + cx) * c.cell + x];
                                    block[(cx * 2 + cy) * 9 + r.bin0] += r.w0;
                                    block[(cx * 2 + cy) * 9 + r.bin1] += r.w1;
                                }
                    double n1 = 0;
                    for (double v : block) n1 += v * v;
                    n1 = 1.0 / (std::sqrt(n1) + 3.6);
                    double n2 = 0;
                    for (double& v : block) {
                        v = std::min(v * n1, 0.2);
                        n2 += v * v;
                    }
                    n2 = 1.0 / (std::sqrt(n2) + 1e-3);
                    for (int k = 0; k < 36; ++k) score += hog.detector[(bx * 15 + by) * 36 + k] * block[k] * n2;
                }
            EXPECT_NEAR(p.score, score, 1e-3 * std::abs(score));
        }
    }
}

TEST(HoGDetection, ResultsDoNotDependOnTheThreadCount) {
    cv::Mat frame(240, 260, CV_8UC1);
    cv::RNG rng(23);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(frame, frame, cv::Size(7, 7), 2.0);
    std::vector<float> weights(3780);
    for (float& w : weights) w = rng.uniform(-1.f, 1.f) + 0.02f;

    std::vector<DetectionPoint> raw_1, hits_1;
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        const testing_support::scoped_threads in_force(threads);
        CvHoG hog;
        hog.verbose = 0;
        hog.min_scale = 0.5;
        hog.max_scale = 1.3;
        hog.detector = weights;
        ASSERT_EQ(hog.init(&frame), 1);
        ASSERT_EQ(hog.process(&frame), 1);
        if (threads == 1) {
            raw_1 = hog.raw_hits;
            hits_1 = hog.hits;
            // Enough hits over enough scales to make the test mean something.
            ASSERT_GT(raw_1.size(), 20u);
            ASSERT_NE(raw_1.front().scale, raw_1.back().scale);
            ASSERT_GT(hits_1.size(), 1u);
            EXPECT_TRUE(
                std::is_sorted(raw_1.begin(), raw_1.end(),
                               [](const DetectionPoint& a, const DetectionPoint& b) { return a.scale < b.scale; }));
            continue;
        }
        ASSERT_EQ(hog.raw_hits.size(), raw_1.size());
        for (std::size_t i = 0; i < raw_1.size(); ++i) {
            EXPECT_EQ(hog.raw_hits[i].x, raw_1[i].x);
            EXPECT_EQ(hog.raw_hits[i].y, raw_1[i].y);
            EXPECT_EQ(hog.raw_hits[i].scale, raw_1[i].scale);
            EXPECT_EQ(hog.raw_hits[i].score, raw_1[i].score);
        }
        ASSERT_EQ(hog.hits.size(), hits_1.size());
        for (std::size_t i = 0; i < hits_1.size(); ++i) {
            EXPECT_EQ(hog.hits[i].rect.rect(), hits_1[i].rect.rect());
            EXPECT_EQ(hog.hits[i].score, hits_1[i].score);
            EXPECT_EQ(hog.hits[i].count, hits_1[i].count);
        }
    }
}

TEST(HoGDetection, GroupingJoinsChainsOfCloseHitsIntoScoreWeightedBoxes) {
    struct Case {
        const char* name;
        std::vector<DetectionPoint> raw;
        std::vector<cv::Rect> boxes;
        std::vector<int> counts;
        std::vector<float> scores;
    };
    // Boxes of the scale near 1.0395 (67 x 133, step 8): delta = 0.2 x (67 + 133) / 2 = 20.
    const Case cases[] = {
        {"8 apart", {hit(0, 0, 67, 133, 1.f), hit(8, 0, 67, 133, 1.f)}, {{4, 0, 67, 133}}, {2}, {1.f}},
        {"16 apart", {hit(0, 0, 67, 133, 1.f), hit(0, 16, 67, 133, 2.f)}, {{0, 11, 67, 133}}, {2}, {2.f}},
        {"24 apart",
         {hit(0, 0, 67, 133, 1.f), hit(24, 0, 67, 133, 2.f)},
         {{0, 0, 67, 133}, {24, 0, 67, 133}},
         {1, 1},
         {1.f, 2.f}},
        {"24 apart, linked",
         {hit(0, 0, 67, 133, 1.f), hit(24, 0, 67, 133, 1.f), hit(12, 0, 67, 133, 2.f)},
         {{12, 0, 67, 133}},
         {3},
         {2.f}},
        {"one hit", {hit(13, 7, 40, 80, 0.37f)}, {{13, 7, 40, 80}}, {1}, {0.37f}},
        {"weighted", {hit(0, 0, 64, 128, 1.f), hit(8, 0, 64, 128, 3.f)}, {{6, 0, 64, 128}}, {2}, {3.f}},
        // Scores adding up to 0 give the plain mean box, never NaN.
        {"zero scores", {hit(0, 0, 64, 128, 0.f), hit(8, 4, 64, 128, 0.f)}, {{4, 2, 64, 128}}, {2}, {0.f}},
        // Classes in the order the list first reaches them.
        {"class order",
         {hit(100, 0, 64, 128, 1.f), hit(0, 0, 64, 128, 1.f), hit(100, 8, 64, 128, 1.f)},
         {{100, 4, 64, 128}, {0, 0, 64, 128}},
         {2, 1},
         {1.f, 1.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvHoG hog;
        hog.verbose = 0;
        hog.frame_index = 42;
        hog.raw_hits = c.raw;
        EXPECT_EQ(hog.group_detections(1, 0.2), 0);
        ASSERT_EQ(hog.hits.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            const DetectionPoint& d = hog.hits[i];
            EXPECT_EQ(cv::Rect(d.x, d.y, d.width, d.height), c.boxes[i]);
            EXPECT_EQ(d.rect.rect(), c.boxes[i]);
            EXPECT_EQ(d.rect.area, c.boxes[i].area());
            EXPECT_EQ(d.count, c.counts[i]);
            EXPECT_EQ(d.score, c.scores[i]);
            EXPECT_EQ(d.scale, 1.0f);
            EXPECT_EQ(d.frame_index, 42);
            EXPECT_EQ(d.id, 0);
            EXPECT_EQ(d.valid, 1);
        }
    }
}

TEST(HoGDetection, NestedDetectionsLoseTheLowerScore) {
    struct Case {
        const char* name;
        std::vector<DetectionPoint> raw;
        std::vector<float> scores_after;
    };
    const Case cases[] = {
        // The smaller box lies inside the larger: the lower score goes to 0.
        {"inner higher", {hit(10, 10, 20, 20, 2.f), hit(0, 0, 100, 100, 1.f)}, {2.f, 0.f}},
        {"inner lower", {hit(0, 0, 100, 100, 2.f), hit(10, 10, 20, 20, 1.f)}, {2.f, 0.f}},
        // Equal scores: the smaller box's...
        {"equal, small inside", {hit(0, 0, 100, 100, 1.f), hit(10, 10, 20, 20, 1.f)}, {1.f, 0.f}},
        // ...unless the smaller covers more than 0.8 of the larger, when the
        // pair (larger, smaller) passes first and the larger one's.
        {"equal, nearly as large", {hit(0, 0, 100, 100, 1.f), hit(2, 2, 95, 95, 1.f)}, {0.f, 1.f}},
        {"apart", {hit(0, 0, 20, 20, 1.f), hit(50, 0, 20, 20, 2.f)}, {1.f, 2.f}},
        {"overlap 0.8 exactly", {hit(0, 0, 10, 10, 1.f), hit(2, 0, 10, 10, 2.f)}, {1.f, 2.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvHoG hog;
        hog.verbose = 0;
        hog.raw_hits = c.raw;
        hog.group_detections(1, 0.01);
        ASSERT_EQ(hog.hits.size(), c.scores_after.size());
        for (std::size_t i = 0; i < c.scores_after.size(); ++i) EXPECT_EQ(hog.hits[i].score, c.scores_after[i]) << i;
    }
}

TEST(HoGDetection, GroupingLeavesTheListAloneWhenThereIsNothingToGroup) {
    CvHoG hog;
    hog.verbose = 0;
    hog.hits = {hit(1, 2, 3, 4, 5.f)};
    hog.group_detections(1, 0.2);  // no raw hits
    ASSERT_EQ(hog.hits.size(), 1u);
    hog.raw_hits = {hit(0, 0, 64, 128, 1.f)};
    hog.group_detections(-1, 0.2);
    ASSERT_EQ(hog.hits.size(), 1u);
    EXPECT_EQ(hog.hits[0].x, 1);
    hog.raw_hits = {hit(0, 0, 64, 128, 1.f), hit(300, 0, 64, 128, 1.f), hit(304, 0, 64, 128, 1.f)};
    hog.group_detections(2, 0.2);  // groups below the minimum count are dropped
    ASSERT_EQ(hog.hits.size(), 1u);
    EXPECT_EQ(hog.hits[0].x, 302);
}

TEST(HoGDetection, ProcessRefusesWhatItWasNotPreparedForAndKeepsTheLastResults) {
    const cv::Mat frame(140, 80, CV_8UC1, cv::Scalar(50));
    CvHoG hog;
    single_scale(hog, 1.0);
    EXPECT_EQ(hog.process(&frame), 0);  // before init
    ASSERT_EQ(hog.init(&frame), 1);
    ASSERT_EQ(hog.process(&frame), 1);
    ASSERT_EQ(hog.raw_hits.size(), 4u);
    const cv::Mat other_size(141, 80, CV_8UC1, cv::Scalar(50)), colour(140, 80, CV_8UC3, cv::Scalar::all(50));
    EXPECT_EQ(hog.process(nullptr), 0);
    EXPECT_EQ(hog.process(&other_size), 0);
    EXPECT_EQ(hog.process(&colour), 0);
    hog.detector.resize(3779);  // shorter than the descriptor
    EXPECT_EQ(hog.process(&frame), 0);
    hog.detector.assign(3780, 1.f);
    hog.cell_size = cv::Size(0, 8);  // no window layout
    EXPECT_EQ(hog.process(&frame), 0);
    EXPECT_EQ(hog.raw_hits.size(), 4u);
    EXPECT_EQ(hog.hits.size(), 1u);

    // A colour detector takes the strongest channel and scans like a grey one.
    CvHoG colour_hog;
    single_scale(colour_hog, 1.0);
    ASSERT_EQ(colour_hog.init(&colour), 1);
    EXPECT_EQ(colour_hog.process(&colour), 1);
    EXPECT_EQ(colour_hog.raw_hits.size(), 4u);
}

TEST(HoGDetection, TracesNameEveryHitAndEveryScannedScale) {
    const cv::Mat frame(136, 72, CV_8UC1, cv::Scalar(50));
    CvHoG hog;
    single_scale(hog, 0.5 * std::pow(1.05, 15));  // the scale near 1.0395
    hog.verbose = 1;
    hog.thread_count = 1;
    ASSERT_EQ(hog.init(&frame), 1);
    platform::ConsoleCapture capture;
    ASSERT_EQ(hog.process(&frame), 1);
    const std::string text = capture.text();
    EXPECT_EQ(text.rfind("\t0. DETECTED position=(0,0,67,133) score=", 0), 0u) << text;
    EXPECT_NE(text.find("\n0. scale=1.039 win=(67,133) cell=(8,8) win_dx=8 DETECT=1 thread_index=0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");  // the run ends with an empty line
}
