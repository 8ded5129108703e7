/*
 * Checks the stopwatches and the frame counter of CvTimerStatistic against exact numbers and
 * report texts. Registering gives a slot number, start, stop and lap collect tick differences for
 * that slot, and the report turns them into averages and totals in milliseconds. Tests that
 * measure time first install a ManualClock, so time moves when they set it and not by itself. The
 * fixture hides the display variables, which makes show_report print to the console.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/clock.h"
#include "platform/console.h"
#include "ui/CvTimerStatistic.h"

namespace {

// A clock the test sets by hand: 1000 ticks per millisecond.
struct ManualClock {
    // Counted in ticks, so at_ms(21.5) stores 21500.
    int64_t now = 0;
    ManualClock() {
        platform::ClockHooks h;
        // The hook keeps a pointer to this object, so the clock must not be moved or copied and
        // has to be uninstalled before it dies, which the destructor does.
        h.ticks = [this] { return now; };
        h.sleep = [](int) {};
        h.ticks_per_ms = 1000.0;
        platform::install_clock(h);
    }
    ~ManualClock() { platform::reset_clock(); }
    void at_ms(double ms) { now = static_cast<int64_t>(ms * 1000.0); }
};

// Unit tests never reach a real clipboard or message box: the display
// variables are hidden while a test runs.
class TimerStatistic : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            const char* v = std::getenv(kVars[i]);
            // The value is copied before unsetenv, because the pointer from getenv may no longer
            // be valid afterwards. An empty optional marks a variable that was not set, as
            // distinct from one set to an empty text.
            saved_[i] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(kVars[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i)
            if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
    }

private:
    static constexpr const char* kVars[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::optional<std::string> saved_[2];
};

// The title line is 26 + 9 + 26 = 61 characters wide, one more than the closing line of dashes.
const std::string kHeader = std::string(26, '-') + "Statistic" + std::string(26, '-') + "\r\n";
const std::string kDashes = std::string(60, '-') + "\r\n";

}  // namespace

TEST_F(TimerStatistic, SlotsAreTakenLowestFirstAndRefusedWhenFull) {
    CvTimerStatistic t;
    EXPECT_EQ(t.register_timer("a"), 1);
    EXPECT_EQ(t.register_timer("b"), 2);
    // Slot 2 is still taken, so the next registration must reuse 1 and not go on to 3.
    EXPECT_EQ(t.unregister_timer(1), 1);
    EXPECT_EQ(t.unregister_timer(1), 0) << "no longer in use";
    EXPECT_EQ(t.register_timer("c"), 1);
    // A bare nullptr would fit both overloads and not compile; the casts pick each one in turn.
    EXPECT_EQ(t.register_timer(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(t.register_timer(static_cast<const std::string*>(nullptr)), 0);
    // Usable slots run from 1 to 254, so 0 and 255 lie just outside the range.
    for (int bad : {0, -1, 255, 1000}) EXPECT_EQ(t.unregister_timer(bad), 0) << bad;

    CvTimerStatistic full;
    for (int i = 1; i <= 254; ++i) ASSERT_EQ(full.register_timer("x"), i);
    EXPECT_EQ(full.register_timer("one too many"), 0);
}

TEST_F(TimerStatistic, ReportListsAveragesTotalsAndSum) {
    ManualClock clock;
    CvTimerStatistic t;
    EXPECT_EQ(t.build_report(), kHeader + kDashes + "sum(avg) = 0 ms\r\n") << "no stopwatch";

    const int track = t.register_timer("track");
    const int gap = t.register_timer("gap");
    const int draw = t.register_timer("draw");
    const int idle = t.register_timer("idle");  // never stopped: no division by zero
    // Freeing slot 2 shows that the report skips it and numbers its lines by slot: 1, 3, 4.
    ASSERT_EQ(t.unregister_timer(gap), 1);
    // Two intervals of 2 ms and 4 ms give a total of 6 ms and an average of 3 ms.
    for (auto [from, to] : {std::pair{0.0, 2.0}, std::pair{10.0, 14.0}}) {
        clock.at_ms(from);
        t.start(track);
        clock.at_ms(to);
        t.stop(track);
    }
    clock.at_ms(20.0);
    t.start(draw);
    clock.at_ms(21.5);
    t.stop(draw);

    // The last interval is 14 - 10 = 4 ms, not the average.
    EXPECT_EQ(t.last_interval_ms(track), 4.0);
    EXPECT_EQ(t.last_interval_ms(0), 0.0) << "slot 0 reads as zero";
    // 3 + 1.5 + 0: the idle stopwatch adds nothing.
    EXPECT_EQ(t.sum_of_averages(), 4.5);
    EXPECT_EQ(t.build_report(), kHeader +
                                    "1. track \tavg = 3 ms,\ttotal = 6 ms\r\n"
                                    "3. draw \tavg = 1.5 ms,\ttotal = 1.5 ms\r\n"
                                    "4. idle \tavg = 0 ms,\ttotal = 0 ms\r\n" +
                                    kDashes + "sum(avg) = 4.5 ms\r\n");
    (void)idle;
    // get_report keeps the text (no clipboard in unit tests).
    EXPECT_EQ(std::string(t.get_report()), t.build_report());
    EXPECT_EQ(t.report, t.build_report());
}

TEST_F(TimerStatistic, NamesAreCopiedOrFollowedAndNeverCut) {
    CvTimerStatistic t;
    char buffer[16];
    std::strcpy(buffer, "first");
    t.register_timer(buffer);
    std::strcpy(buffer, "changed");  // the caller's buffer is reused
    EXPECT_EQ(t.name_of(1), "first");

    std::string live = "VEXO";
    // This overload follows the caller's string through its pointer, so the string must stay alive
    // as long as names are read.
    t.register_timer(&live);
    live = "VEXO2";  // renamed after registering
    EXPECT_EQ(t.name_of(2), "VEXO2");

    const std::string long_name(400, 'n');
    // Ten names take slots 3 to 12, which is why the last line starts with 12. Their text alone is
    // 10 x 400 = 4000 characters.
    for (int i = 0; i < 10; ++i) t.register_timer(long_name.c_str());
    const std::string report = t.build_report();
    EXPECT_GT(report.size(), 4000u) << "no fixed cut of the whole report";
    EXPECT_NE(report.find("12. " + long_name + " \tavg = 0 ms,\ttotal = 0 ms\r\n"), std::string::npos)
        << "no cut of a long line";
    EXPECT_NE(report.find("sum(avg) = 0 ms\r\n"), std::string::npos);
}

TEST_F(TimerStatistic, LapAndSlotChecks) {
    ManualClock clock;
    CvTimerStatistic t;
    const int a = t.register_timer("a");
    const int b = t.register_timer("b");
    clock.at_ms(1.0);
    t.start(a);
    clock.at_ms(3.0);
    // Stops a and starts b on one clock reading, so no time is lost between the two.
    t.lap(a, b);
    EXPECT_EQ(t.stop_ticks[a], t.start_ticks[b]);
    EXPECT_EQ(t.last_interval_ms(a), 2.0);
    clock.at_ms(7.0);
    // The start of a is still 1 ms, so this adds 7 - 1 = 6 ms to the 2 ms already counted.
    t.lap(a, a);  // closes a's running interval and starts a new one at the same tick
    EXPECT_EQ(t.counts[a], 2.0);
    EXPECT_EQ(t.start_ticks[a], t.stop_ticks[a]);
    EXPECT_EQ(t.total_ticks[a], 8000.0);  // 1..3 ms, then 1..7 ms: a was not restarted by lap(a, b)

    // Out-of-range slots are ignored, and slot 0 stays all zero.
    for (int bad : {0, -1, 255, 100000}) {
        EXPECT_EQ(t.start(bad), 0) << bad;
        EXPECT_EQ(t.stop(bad), 0) << bad;
        t.lap(bad, bad);
        EXPECT_EQ(t.last_interval_ms(bad), 0.0) << bad;
    }
    EXPECT_EQ(t.counts[0], 0.0);
    EXPECT_EQ(t.start_ticks[0], 0.0);
}

TEST_F(TimerStatistic, FrameRate) {
    ManualClock clock;
    CvTimerStatistic t;
    EXPECT_EQ(t.get_fps(), 0.0) << "before the first counted frame";
    clock.at_ms(100.0);
    // The first counted frame sets the time origin, here 100 ms, and is itself counted.
    t.count_frame();
    EXPECT_EQ(t.get_fps(), 0.0) << "no time has passed";
    clock.at_ms(150.0);
    t.count_frame();
    t.count_frame();
    clock.at_ms(200.0);
    // The time runs up to this call and not to the last frame: 3 / 0.1 s = 30, whereas ending at
    // 150 ms would give 60.
    EXPECT_DOUBLE_EQ(t.get_fps(), 30.0);  // 3 frames in 100 ms
    // Clears the frame count and the origin, so the next counted frame starts a new measurement.
    t.reset_fps();
    EXPECT_EQ(t.get_fps(), 0.0);
    t.count_frame();  // new origin at 200 ms
    clock.at_ms(250.0);
    EXPECT_DOUBLE_EQ(t.get_fps(), 20.0);  // 1 frame in 50 ms
}

TEST_F(TimerStatistic, ShowReportWithoutADisplayPrintsIt) {
    CvTimerStatistic t;
    t.register_timer("only");
    platform::ConsoleCapture cap;
    EXPECT_EQ(t.show_report(), 1);
    // On the console a title line comes first and the line ends are plain newlines instead of the
    // report's carriage return and newline pairs.
    EXPECT_EQ(cap.text(), "Timer Statistic\n" + std::string(26, '-') + "Statistic" + std::string(26, '-') +
                              "\n1. only \tavg = 0 ms,\ttotal = 0 ms\n" + std::string(60, '-') + "\nsum(avg) = 0 ms\n");
}
