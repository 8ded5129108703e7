// Image-processing engine: broadcasts, lookups, source and destination images,
// ini access.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/engine/test_engine_support.h"
#include "tests/support/test_support.h"

using engine_test::Call;
using engine_test::LoggingModule;

namespace {

// An engine that logs its own source-change hook.
class LoggingEngine : public CvEngine_of_Image_Processing {
public:
    // The last field is set to true by hand, since the engine is no module of the chain. The check
    // that every logged call ran as the current module then also holds for this entry.
    void on_src_change() override { log.push_back({"engine", "src", 0, true}); }
    std::vector<Call> log;
};

// Modules live behind unique_ptr, so the references returned by add and the pointers the engine
// works with stay valid while the vector grows. The engine comes first because each module logs
// into its log and must not outlive it.
struct Chain {
    LoggingEngine engine;
    std::vector<std::unique_ptr<LoggingModule>> modules;

    LoggingModule& add(const std::string& name, int show_mode = 0) {
        modules.push_back(std::make_unique<LoggingModule>(name, &engine.log));
        // The show mode is set before a source arrives, because the first source decides from it
        // whether the module gets its own image or shares the engine's.
        modules.back()->m_show_mode = show_mode;
        EXPECT_EQ(modules.back()->add_to_mip_list(&engine), 1);
        return *modules.back();
    }
};

// Writes each call as module:hook, with the argument appended only if it is not zero. A processing
// call reads "a:process", a key call "a:key:65".
std::vector<std::string> sequence(const std::vector<Call>& log) {
    std::vector<std::string> out;
    for (const Call& c : log) out.push_back(c.module + ":" + c.hook + (c.arg ? ":" + std::to_string(c.arg) : ""));
    return out;
}

// Rows come before columns, as in cv::Mat, so the default is 8 pixels wide and 6 high. Each call
// allocates its own pixels.
cv::Mat frame(int value, int rows = 6, int cols = 8) { return cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(value)); }

}  // namespace

TEST(EngineBroadcast, EveryBroadcastVisitsTheChainInOrderAndClearsTheCurrentModule) {
    Chain c;
    c.add("a");
    c.add("b");
    c.add("c");

    struct Step {
        const char* name;
        std::function<void(CvEngine_of_Image_Processing&)> run;
        std::vector<std::string> expected;
    };
    // The combined step expects the whole chain to process before the first module draws, not
    // process and draw module by module. For the mouse, the expected 10 equals 1 + 2 + 3 + 4.
    const std::vector<Step> steps = {
        {"process", [](auto& e) { e.do_image_processing(); }, {"a:process", "b:process", "c:process"}},
        {"draw", [](auto& e) { e.do_draw_to_dst_img(); }, {"a:draw", "b:draw", "c:draw"}},
        {"process and draw",
         [](auto& e) { e.do_process_and_draw(); },
         {"a:process", "b:process", "c:process", "a:draw", "b:draw", "c:draw"}},
        {"source change: engine first", [](auto& e) { e.do_src_change(); }, {"engine:src", "a:src", "b:src", "c:src"}},
        {"key", [](auto& e) { e.do_key_down(65); }, {"a:key:65", "b:key:65", "c:key:65"}},
        {"mouse", [](auto& e) { e.do_mouse_event(1, 2, 3, 4); }, {"a:mouse:10", "b:mouse:10", "c:mouse:10"}},
        {"frame index", [](auto& e) { e.set_frame_index(17); }, {"a:frame:17", "b:frame:17", "c:frame:17"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        c.engine.log.clear();
        // The middle module is made current beforehand, so the null checked after the step must
        // come from the broadcast and not from the initial state.
        c.engine.m_current_mip = c.modules[1].get();
        s.run(c.engine);
        EXPECT_EQ(sequence(c.engine.log), s.expected);
        for (const Call& call : c.engine.log) EXPECT_TRUE(call.current_was_self) << call.module << " " << call.hook;
        EXPECT_EQ(c.engine.m_current_mip, nullptr);
    }
    // The frame index step runs last in the table, so its 17 is still in place in the engine and
    // in the modules.
    EXPECT_EQ(c.engine.m_frame_index, 17);
    for (auto& m : c.modules) EXPECT_EQ(m->m_frame_index, 17);

    // An empty chain only clears the current module.
    LoggingEngine empty;
    // This module never joins the chain. The pointer to it must still be cleared although the
    // broadcast has nobody to visit.
    LoggingModule outsider("x", nullptr);
    empty.m_current_mip = &outsider;
    empty.do_image_processing();
    EXPECT_EQ(empty.m_current_mip, nullptr);
}

TEST(EngineBroadcast, NestedFrameIndexReachesEveryModuleAndTheOuterPassGoesOn) {
    Chain c;
    LoggingModule& first = c.add("gen");
    c.add("filter");
    c.add("tracker");
    int index_seen_in_set_frame = -1;
    // Like the synthetic-images module: announce the new frame from within processing.
    first.on_process = [&](LoggingModule& self) { self.m_engine->set_frame_index(42); };
    // The last module records the index it holds while processing, which shows that the nested
    // announcement arrived before its turn and not after the pass.
    c.modules[2]->on_process = [&](LoggingModule& self) { index_seen_in_set_frame = self.m_frame_index; };

    c.engine.do_image_processing();
    // The nested broadcast runs to its end inside the first module's processing and clears the
    // current module when done. The outer pass must therefore keep its own position in the chain;
    // if it relied on the current module, the filter and the tracker would not be processed.
    EXPECT_EQ(sequence(c.engine.log),
              (std::vector<std::string>{"gen:process", "gen:frame:42", "filter:frame:42", "tracker:frame:42",
                                        "filter:process", "tracker:process"}));
    // The modules after the nested broadcast were visited as the current module again.
    EXPECT_TRUE(c.engine.log[4].current_was_self);
    EXPECT_TRUE(c.engine.log[5].current_was_self);
    EXPECT_EQ(c.engine.m_frame_index, 42);
    EXPECT_EQ(index_seen_in_set_frame, 42);
    EXPECT_EQ(c.engine.m_current_mip, nullptr);
}

// This call only broadcasts: the modules take 9 while the engine keeps 3. set_frame_index, by
// contrast, updates both.
TEST(EngineBroadcast, DoSetFrameIndexLeavesTheEnginesOwnIndex) {
    Chain c;
    c.add("a");
    c.engine.m_frame_index = 3;
    c.engine.do_set_frame_index(9);
    EXPECT_EQ(c.engine.m_frame_index, 3);
    EXPECT_EQ(c.modules[0]->m_frame_index, 9);
}

TEST(EngineLookup, FindsByIdInChainOrderAndLeavesTheCurrentModuleForNonPositiveIds) {
    Chain c;
    LoggingModule& a = c.add("a");
    LoggingModule& b = c.add("b");
    // In this chain the ids are 101 for a and 102 for b; 103 belongs to nobody.
    EXPECT_EQ(c.engine.find_mip_by_id(102), &b);
    EXPECT_EQ(c.engine.m_current_mip, &b) << "the found module stays current";
    EXPECT_EQ(c.engine.find_mip_by_id(101), &a);

    // An id of zero or less is refused before the chain is walked, so the current module stays. A
    // positive id that is not found walks the whole chain and leaves null, as the last check
    // shows.
    for (int id : {0, -1, -101}) {
        c.engine.m_current_mip = &b;
        EXPECT_EQ(c.engine.find_mip_by_id(id), nullptr) << id;
        EXPECT_EQ(c.engine.m_current_mip, &b) << id;
    }
    c.engine.m_current_mip = &b;
    EXPECT_EQ(c.engine.find_mip_by_id(103), nullptr);
    EXPECT_EQ(c.engine.m_current_mip, nullptr);
}

TEST(EngineSource, FirstSourceIsClonedAndModulesGetOwnOrSharedDestinations) {
    Chain c;
    LoggingModule& shared1 = c.add("shared1", 0);
    LoggingModule& own1 = c.add("own1", 1);
    LoggingModule& shared2 = c.add("shared2", 0);
    LoggingModule& own2 = c.add("own2", 2);
    for (auto& m : c.modules) EXPECT_EQ(m->m_dst, nullptr) << "no destination before the first source";

    cv::Mat src = frame(50);
    c.engine.set_src_image(src);
    CvEngine_of_Image_Processing& e = c.engine;

    // The working image is a clone; the source is shared.
    ASSERT_FALSE(e.m_work_owned.empty());
    // The working image needs pixels of its own: modules without a show mode draw into it, and the
    // source must not pick up those drawings.
    EXPECT_NE(e.m_work_owned.data, src.data);
    EXPECT_EQ(cv::norm(e.m_work_owned, src, cv::NORM_INF), 0.0);
    EXPECT_EQ(e.m_work.data, e.m_work_owned.data);
    EXPECT_EQ(e.m_work_view.data, e.m_work_owned.data);
    EXPECT_EQ(e.m_src.data, src.data);
    EXPECT_EQ(e.m_src_view.data, src.data);

    // Modules with a show mode get their own clone, viewed whole.
    for (LoggingModule* m : {&own1, &own2}) {
        // An assertion, because the pointer is dereferenced further down.
        ASSERT_EQ(m->m_dst, &m->m_dst_owned) << m->m_name;
        EXPECT_NE(m->m_dst_owned.data, e.m_work_owned.data);
        EXPECT_EQ(m->m_dst_view.data, m->m_dst_owned.data);
        EXPECT_EQ(cv::norm(m->m_dst_owned, src, cv::NORM_INF), 0.0);
    }
    EXPECT_NE(own1.m_dst_owned.data, own2.m_dst_owned.data);
    // The others draw into the engine's working image.
    for (LoggingModule* m : {&shared1, &shared2}) {
        // The destination is the address of the engine's view itself, not of a copy of its header,
        // so a view changed later is seen by these modules too.
        EXPECT_EQ(m->m_dst, &e.m_work_view) << m->m_name;
        EXPECT_EQ(m->m_dst_view.data, e.m_work_owned.data);
        EXPECT_TRUE(m->m_dst_owned.empty());
    }

    // Sharing is observable: what one shared module draws, the engine and the
    // other shared module see; the own images and the source do not.
    cv::rectangle(*shared1.m_dst, cv::Rect(0, 0, 2, 2), cv::Scalar(1, 2, 3), cv::FILLED);
    // The filled 2 x 2 rectangle covers rows and columns 0 and 1, so (1, 1) is its last pixel.
    EXPECT_EQ(e.m_work_owned.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(shared2.m_dst_view.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(own1.m_dst->at<cv::Vec3b>(1, 1), cv::Vec3b(50, 50, 50));
    EXPECT_EQ(src.at<cv::Vec3b>(1, 1), cv::Vec3b(50, 50, 50));
    // A module's view and its own image are one picture.
    own1.m_dst_view.at<cv::Vec3b>(0, 0) = cv::Vec3b(9, 9, 9);
    EXPECT_EQ(own1.m_dst_owned.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));

    // Later sources are only shared: nothing is re-created.
    const uchar* work = e.m_work_owned.data;
    const uchar* own_data = own1.m_dst_owned.data;
    cv::Mat next = frame(70);
    // A second source replaces only the shared source header. The clones keep their buffers and
    // their old value 50 until do_update_dst_img copies the new frame in.
    e.set_src_image(next);
    EXPECT_EQ(e.m_work_owned.data, work);
    EXPECT_EQ(own1.m_dst_owned.data, own_data);
    EXPECT_EQ(e.m_src.data, next.data);
    EXPECT_EQ(e.m_work_owned.at<cv::Vec3b>(3, 3), cv::Vec3b(50, 50, 50)) << "not copied until the update";
}

TEST(EngineSource, SourceReplacesARegionOfInterestAndSharedModulesFollowTheWorkingView) {
    Chain c;
    LoggingModule& shared = c.add("shared", 0);
    LoggingModule& own = c.add("own", 1);
    cv::Mat src = frame(10, 20, 30);
    c.engine.set_src_image(src);

    // The application engine re-views source and working image on a region.
    const cv::Rect roi(5, 4, 10, 8);
    // The region views share pixels with the full images and differ only in offset and size. The
    // region, 10 x 8 at (5, 4), lies within the 30 x 20 frame.
    c.engine.m_src_view = c.engine.m_src(roi);
    c.engine.m_work_view = c.engine.m_work_owned(roi);
    c.engine.m_work = c.engine.m_work_view;
    // No call to the module was needed: it points at the view object that was just reassigned.
    EXPECT_EQ(shared.m_dst->size(), roi.size()) << "the shared destination is the engine's working view";
    EXPECT_EQ(own.m_dst->size(), src.size()) << "an own destination stays whole";

    // A new source drops the region of the source view.
    c.engine.set_src_image(src);
    EXPECT_EQ(c.engine.m_src_view.size(), src.size());
}

TEST(EngineSource, FirstModuleMaySetTheSourceInItsSourceChange) {
    Chain c;
    cv::Mat rendered = frame(30);
    LoggingModule& gen = c.add("gen", 0);
    LoggingModule& tracker = c.add("tracker", 1);
    // Setting the source from within the source-change broadcast hands out destinations to the
    // whole chain at once. The tracker, visited later in the same broadcast, already finds its own
    // image.
    gen.on_src = [&](LoggingModule& self) { self.m_engine->set_src_image(rendered); };
    cv::Mat* dst_at_src_change = nullptr;
    tracker.on_src = [&](LoggingModule& self) { dst_at_src_change = self.m_dst; };
    c.engine.do_src_change();
    EXPECT_EQ(dst_at_src_change, &tracker.m_dst_owned);
    EXPECT_EQ(tracker.m_dst_owned.size(), rendered.size());
}

TEST(EngineSource, ModuleJoiningAfterTheFirstSourceHasNoDestination) {
    Chain c;
    c.add("early", 1);
    c.engine.set_src_image(frame(1));
    // Destinations are handed out only with the first source, so a show mode of 1 does not help a
    // module that joins afterwards.
    LoggingModule& late = c.add("late", 1);
    EXPECT_EQ(late.m_dst, nullptr);
    EXPECT_TRUE(late.m_dst_owned.empty());
    c.engine.do_update_dst_img();  // must not touch the late module
    EXPECT_EQ(late.m_dst, nullptr);
}

TEST(EngineSource, UpdateCopiesTheSourceIntoWorkAndOwnImagesInPlace) {
    Chain c;
    LoggingModule& shared = c.add("shared", 0);
    LoggingModule& own = c.add("own", 1);
    cv::Mat src = frame(20);
    c.engine.set_src_image(src);
    const uchar* work = c.engine.m_work_owned.data;
    const uchar* own_data = own.m_dst_owned.data;

    // Modules draw, then a new frame arrives in the same source buffer.
    shared.m_dst->setTo(cv::Scalar(1, 1, 1));
    own.m_dst->setTo(cv::Scalar(2, 2, 2));
    // The same buffer is overwritten and set_src_image is not called again. The engine shares the
    // source's pixels, so the update alone picks up the new frame.
    src.setTo(cv::Scalar(90, 91, 92));
    c.engine.do_update_dst_img();

    EXPECT_EQ(cv::norm(c.engine.m_work_owned, src, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(*shared.m_dst, src, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(own.m_dst_owned, src, cv::NORM_INF), 0.0);
    // Equal addresses prove a copy into the existing buffer. A new allocation would leave the
    // views showing the old pixels.
    EXPECT_EQ(c.engine.m_work_owned.data, work) << "no new allocation per frame";
    EXPECT_EQ(own.m_dst_owned.data, own_data);
    EXPECT_EQ(own.m_dst_view.data, own_data);
}

TEST(EngineSource, SourceOfAnotherSizeIsNotCopiedAndViewsStayIntact) {
    Chain c;
    LoggingModule& own = c.add("own", 1);
    c.engine.set_src_image(frame(20));
    const uchar* work = c.engine.m_work_owned.data;
    cv::Mat bigger = frame(99, 12, 16);
    // The new source is 16 x 12 while the working image keeps the 8 x 6 of the first one, so the
    // update has to skip the copy.
    c.engine.set_src_image(bigger);
    platform::ConsoleCapture cap;
    c.engine.do_update_dst_img();
    // The second update repeats the mismatch, to show that the message is not printed for every
    // frame.
    c.engine.do_update_dst_img();
    EXPECT_EQ(c.engine.m_work_owned.data, work);
    EXPECT_EQ(c.engine.m_work_owned.at<cv::Vec3b>(0, 0), cv::Vec3b(20, 20, 20));
    EXPECT_EQ(own.m_dst_owned.at<cv::Vec3b>(0, 0), cv::Vec3b(20, 20, 20));
    EXPECT_NE(cap.text().find("ZELv1"), std::string::npos) << cap.text();
    // The search starts at position 1 and so skips only a match at the very beginning. The text
    // must open with the engine's name and not contain it again.
    EXPECT_EQ(cap.text().find("ZELv1", 1), std::string::npos) << "said once";
}

TEST(EngineIni, ReadsSettingKeysOfTheEnginesOwnFile) {
    struct Case {
        const char* name;
        const char* engine_name;
        // The file is written under this name while the engine looks for its own name plus .ini;
        // the two differ in the row where the file must be ignored.
        const char* file;  // nullptr: no file
        const char* content;
        int expected_int;
        const char* expected_string;
        float expected_float;
    };
    // These lines end in CR LF and the other rows use LF alone, so both line endings are covered.
    // A CR left on a value would make the string differ from "abc".
    const char* keys = "[Setting]\r\ntest_int=5\r\ntest_string=abc\r\ntest_float=1.5\r\n";
    const Case cases[] = {
        {"no file", "ZELv1", nullptr, "", 7878, "7878...", 78.78f},
        {"file with the keys", "ZELv1", "ZELv1.ini", keys, 5, "abc", 1.5f},
        {"another engine's file is not read", "VEXOv2", "ZELv1.ini", keys, 7878, "7878...", 78.78f},
        {"engine name decides the file", "VEXOv2", "VEXOv2.ini", keys, 5, "abc", 1.5f},
        {"keys in another section", "ZELv1", "ZELv1.ini", "[Other]\ntest_int=5\ntest_string=abc\ntest_float=1.5\n",
         7878, "7878...", 78.78f},
        // An empty value is a value for a string, but no number.
        {"empty values", "ZELv1", "ZELv1.ini", "[Setting]\ntest_int=\ntest_string=\ntest_float=\n", 7878, "", 78.78f},
        {"not numbers", "ZELv1", "ZELv1.ini", "[Setting]\ntest_int=abc\ntest_float=abc\n", 0, "7878...", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh working directory, so a file written for one row cannot satisfy a
        // later one.
        testing_support::TempWorkDir wd("engine_ini");
        if (c.file) testing_support::write_file(wd.path() / c.file, c.content);
        platform::ConsoleCapture quiet;
        CvEngine_of_Image_Processing engine;
        engine.m_name = c.engine_name;
        // The default stands for a missing key or an empty value. Text that is no number counts as
        // a value and reads as 0, so "abc" gives 0 and not 7878.
        EXPECT_EQ(engine.read_ini_int("test_int", 7878), c.expected_int);
        EXPECT_EQ(engine.read_ini_string("test_string", "7878..."), c.expected_string);
        EXPECT_EQ(engine.read_ini_float("test_float", 78.78f), c.expected_float);
    }
}

TEST(EngineIni, StringResultIsTheEnginesTextWhichTheNextReadReplaces) {
    testing_support::TempWorkDir wd("engine_ini");
    testing_support::write_file(wd.path() / "ZELv1.ini", "[Setting]\na=first\nb=2.5\n");
    CvEngine_of_Image_Processing engine;
    // Bound as a reference on purpose: it names the engine's own buffer, so a caller who needs the
    // value beyond the next read must copy it.
    const std::string& text = engine.read_ini_string("a", "");
    EXPECT_EQ(&text, &engine.m_ini_text);
    EXPECT_EQ(text, "first");
    // The float is read through the same text buffer, so "first" is overwritten with "2.5".
    EXPECT_EQ(engine.read_ini_float("b", 0.0f), 2.5f);
    EXPECT_EQ(engine.m_ini_text, "2.5");
    EXPECT_EQ(engine.read_ini_float("missing", 4.0f), 4.0f);
    // For a missing key the float default is returned as a number and does not pass through the
    // buffer, which ends up empty.
    EXPECT_EQ(engine.m_ini_text, "");
}
