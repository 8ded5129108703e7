// Module base and MyMIP: joining a chain, ids, stopwatches and computation
// time, the MyMIP defaults and mouse answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "tests/engine/test_engine_support.h"

using engine_test::LoggingModule;

namespace {

class SleepingModule : public CvModule_of_Image_Processing {
public:
    SleepingModule(const char* name, int process_ms, int draw_ms) : m_process_ms(process_ms), m_draw_ms(draw_ms) {
        m_name = name;
    }
    void image_processing() override { platform::sleep_ms(m_process_ms); }
    void draw_to_dst_img() override { platform::sleep_ms(m_draw_ms); }
    int m_process_ms;
    int m_draw_ms;
};

// A MyMIP whose pick answers a fixed id and remembers what it was given.
class PickingModule : public MyMIP {
public:
    void image_processing() override {}
    int pick_object(cv::Mat* image, int x, int y) override {
        seen_image = image;
        seen = cv::Point(x, y);
        return answer;
    }
    int answer = -1;
    cv::Mat* seen_image = nullptr;
    cv::Point seen{-1, -1};
};

class PlainMyMIP : public MyMIP {
public:
    void image_processing() override {}
};

}  // namespace

TEST(ModuleJoining, IdsCountUpPerEngineAndARefusedDuplicateUsesUpANumber) {
    CvEngine_of_Image_Processing engine;
    std::vector<std::unique_ptr<LoggingModule>> m;
    for (const char* name : {"a", "b", "c", "d", "e"}) m.push_back(std::make_unique<LoggingModule>(name, nullptr));

    EXPECT_EQ(m[0]->add_to_mip_list(&engine), 1);
    EXPECT_EQ(m[1]->add_to_mip_list(&engine), 1);
    EXPECT_EQ(m[0]->m_id, 101);
    EXPECT_EQ(m[1]->m_id, 102);
    EXPECT_EQ(m[0]->m_engine, &engine);

    // The running number is turned back, so the next module gets 101 again:
    // refused, but the number is used up.
    engine.m_mip_count = 1;
    EXPECT_EQ(m[2]->add_to_mip_list(&engine), 0);
    EXPECT_EQ(m[2]->m_id, 101);
    EXPECT_EQ(engine.m_mip_count, 2);
    EXPECT_EQ(engine.m_mip_list.size(), 2u);
    EXPECT_EQ(m[2]->m_timer_slot, -1) << "a refused module gets no stopwatch";
    EXPECT_EQ(m[3]->add_to_mip_list(&engine), 0) << "102 is listed too";
    EXPECT_EQ(m[4]->add_to_mip_list(&engine), 1);
    EXPECT_EQ(m[4]->m_id, 103);
    EXPECT_EQ(engine.find_mip_by_id(101), m[0].get());

    // A refused module is never called.
    std::vector<engine_test::Call> log;
    LoggingModule watcher("w", &log);
    engine.m_mip_count = 3;
    EXPECT_EQ(watcher.add_to_mip_list(&engine), 0);
    engine.do_image_processing();
    EXPECT_TRUE(log.empty());

    // The engine id gives the hundreds.
    CvEngine_of_Image_Processing third;
    third.m_engine_id = 3;
    LoggingModule x("x", nullptr);
    EXPECT_EQ(x.add_to_mip_list(&third), 1);
    EXPECT_EQ(x.m_id, 301);

    LoggingModule y("y", nullptr);
    EXPECT_EQ(y.add_to_mip_list(nullptr), 0);
    EXPECT_EQ(y.m_id, -1);
}

namespace {

// The clock seam in place of real time: the tick counter steps by one per
// read (1000 ticks a millisecond) and a sleep of n ms moves it on by n ms at
// once, so every reading is exact.
class ModuleTiming : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ClockHooks hooks;
        hooks.ticks = [this] { return m_now++; };
        hooks.sleep = [this](int ms) { m_now += int64_t(ms) * 1000; };
        hooks.ticks_per_ms = 1000.0;
        platform::install_clock(hooks);
    }
    void TearDown() override { platform::reset_clock(); }

    int64_t m_now = 1000000;
};

}  // namespace

TEST_F(ModuleTiming, OnlyTimedModulesGetAStopwatch) {
    CvEngine_of_Image_Processing engine;
    LoggingModule timed1("t1", nullptr), untimed("u", nullptr), timed2("t2", nullptr);
    untimed.m_timed = 0;
    ASSERT_EQ(timed1.add_to_mip_list(&engine), 1);
    ASSERT_EQ(untimed.add_to_mip_list(&engine), 1);
    ASSERT_EQ(timed2.add_to_mip_list(&engine), 1);
    EXPECT_EQ(timed1.m_timer_slot, 1);
    EXPECT_EQ(untimed.m_timer_slot, -1);
    EXPECT_EQ(timed2.m_timer_slot, 2);
}

TEST_F(ModuleTiming, ComputationTimeCoversTheProcessingStepAlone) {
    CvEngine_of_Image_Processing engine;
    SleepingModule slow("slow", 40, 0);
    SleepingModule drawer("drawer", 5, 300);
    SleepingModule untimed("untimed", 30, 0);
    untimed.m_timed = 0;
    for (SleepingModule* m : {&slow, &drawer, &untimed}) ASSERT_EQ(m->add_to_mip_list(&engine), 1);
    for (SleepingModule* m : {&slow, &drawer, &untimed}) EXPECT_EQ(m->get_computation_time(), 0.0) << m->m_name;

    // Each reading is the module's processing time plus the one tick between
    // the stopwatch's start and stop; the drawing step is not timed.
    engine.do_process_and_draw();
    EXPECT_DOUBLE_EQ(slow.get_computation_time(), 40.001);
    EXPECT_DOUBLE_EQ(drawer.get_computation_time(), 5.001) << "the drawing step is not timed";
    EXPECT_EQ(untimed.get_computation_time(), 0.0);

    // Ct is the last interval, not an average.
    slow.m_process_ms = 1;
    engine.do_image_processing();
    EXPECT_DOUBLE_EQ(slow.get_computation_time(), 1.001);
}

TEST_F(ModuleTiming, TimingSwitchedOffMeasuresNothing) {
    CvEngine_of_Image_Processing engine;
    engine.m_timing = 0;
    SleepingModule slow("slow", 20, 0);
    ASSERT_EQ(slow.add_to_mip_list(&engine), 1);
    EXPECT_GT(slow.m_timer_slot, 0) << "the stopwatch exists";
    engine.do_image_processing();
    EXPECT_EQ(slow.get_computation_time(), 0.0);
}

TEST_F(ModuleTiming, StopwatchIsReportedUnderTheModulesCurrentName) {
    CvEngine_of_Image_Processing engine;
    LoggingModule vexo("VEXO", nullptr);
    ASSERT_EQ(vexo.add_to_mip_list(&engine), 1);
    vexo.m_name = "VEXO2 renamed after joining the chain";
    engine.do_image_processing();
    const std::string report = engine.m_timers.build_report();
    EXPECT_NE(report.find("VEXO2 renamed after joining the chain"), std::string::npos) << report;
}

TEST(MyMIPDefaults, ShowsItsOwnImageAndReportsNothingMeasured) {
    PlainMyMIP m;
    EXPECT_EQ(m.m_timed, 1);
    EXPECT_EQ(m.m_show_mode, 1);
    EXPECT_EQ(m.m_is_tracker, 1);
    EXPECT_EQ(m.m_selected, 0);
    EXPECT_EQ(m.m_id, -1);
    EXPECT_EQ(m.m_cell_id, -1);
    EXPECT_EQ(m.m_ioi, nullptr);
    EXPECT_EQ(m.get_tracking_error(nullptr, nullptr, nullptr), -1.0);
    EXPECT_EQ(m.get_mean_error(), -1.0);
    EXPECT_EQ(m.object_count(), 0);
    EXPECT_EQ(m.pick_object(nullptr, 1, 1), -1);
    EXPECT_EQ(m.count_id_switches(nullptr), -1);
    for (int event : {0, 1, 2, 4}) EXPECT_EQ(m.on_mouse(event, 3, 3, 0), -1) << event;
    m.set_name("Named");
    EXPECT_EQ(m.m_name, "Named");

    // The plain module base answers 0 to the mouse.
    LoggingModule base("b", nullptr);
    EXPECT_EQ(base.CvModule_of_Image_Processing::on_mouse(1, 0, 0, 0), 0);
}

TEST(MyMIPMouse, LeftButtonPicksOnTheDestinationImage) {
    CvEngine_of_Image_Processing engine;
    PickingModule m;
    ASSERT_EQ(m.add_to_mip_list(&engine), 1);
    engine.set_src_image(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)));

    struct Case {
        int event, answer, expected;
        bool picks;
    };
    const Case cases[] = {
        {1, 7, 7, true},    // a target picked
        {1, 0, 0, true},    // id 0 is a target too
        {1, -1, -1, true},  // nothing under the pointer
        {1, -5, -1, true},  // any negative pick is "none"
        {2, 7, -1, false},  // other events do not pick
        {0, 7, -1, false},
    };
    for (const Case& c : cases) {
        m.answer = c.answer;
        m.seen_image = nullptr;
        m.seen = cv::Point(-1, -1);
        EXPECT_EQ(m.on_mouse(c.event, 2, 3, 0), c.expected) << c.event << " " << c.answer;
        if (c.picks) {
            EXPECT_EQ(m.seen_image, &m.m_dst_owned);
            EXPECT_EQ(m.seen, cv::Point(2, 3));
        } else {
            EXPECT_EQ(m.seen_image, nullptr);
        }
    }
}

TEST(MyMIPCell, ModuleClaimsItsCellThroughTheServer) {
    CvIoI_Server server;
    ASSERT_EQ(server.init(8, 8, 0), 1);
    PlainMyMIP a, b;
    a.m_ioi = &server;
    b.m_ioi = &server;
    a.register_image(0, 1);
    b.register_image(0, 1);
    EXPECT_EQ(a.m_cell_id, 1);
    EXPECT_EQ(b.m_cell_id, 0);
}

TEST(ModuleLifetime, EitherTheModuleOrTheEngineMayGoFirst) {
    // A module deleted while listed leaves the chain and its stopwatch.
    CvEngine_of_Image_Processing engine;
    std::vector<engine_test::Call> log;
    auto doomed = std::make_unique<LoggingModule>("doomed name", &log);
    LoggingModule stays("stays", &log);
    ASSERT_EQ(doomed->add_to_mip_list(&engine), 1);
    ASSERT_EQ(stays.add_to_mip_list(&engine), 1);
    doomed.reset();
    ASSERT_EQ(engine.m_mip_list.size(), 1u);
    engine.do_image_processing();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].module, "stays");
    EXPECT_EQ(engine.m_timers.build_report().find("doomed name"), std::string::npos);
    EXPECT_EQ(stays.m_id, 102) << "ids are not handed out again";

    // An engine destroyed first leaves its modules without an engine.
    LoggingModule survivor("survivor", nullptr);
    {
        CvEngine_of_Image_Processing short_lived;
        ASSERT_EQ(survivor.add_to_mip_list(&short_lived), 1);
        short_lived.do_image_processing();
    }
    EXPECT_EQ(survivor.m_engine, nullptr);
    EXPECT_EQ(survivor.get_computation_time(), 0.0);
}
