// gtest entry point shared by every test program: console colours off so that
// captured text is plain, and a clean clock seam for each test.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console.h"

namespace {
class ResetSeams : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { platform::reset_clock(); }
    void OnTestEnd(const ::testing::TestInfo&) override { platform::reset_clock(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    platform::set_console_color_mode(platform::ColorMode::Never);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeams);
    return RUN_ALL_TESTS();
}
