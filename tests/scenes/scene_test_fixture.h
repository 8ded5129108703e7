#pragma once
// Shared set-up of the scene tests: a fixed clock (object seeding without
// pauses, reproducible noise), a fresh working folder, and the stand-in media
// written into it by the media maker.
#include <gtest/gtest.h>

#include <memory>

#include "platform/clock.h"
#include "tests/support/test_support.h"
#include "tools/media_maker.h"

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::install_fixed_ticks({123456789});
        dir_ = std::make_unique<testing_support::TempWorkDir>("scenes");
        ASSERT_EQ(media::make_media(dir_->path()), 0);
    }
    void TearDown() override {
        dir_.reset();
        platform::reset_clock();
    }
    const std::filesystem::path& dir() const { return dir_->path(); }

private:
    std::unique_ptr<testing_support::TempWorkDir> dir_;
};

// Fixed clock only, no media.
class FixedClockTest : public ::testing::Test {
protected:
    void SetUp() override { platform::install_fixed_ticks({987654321}); }
    void TearDown() override { platform::reset_clock(); }
};
