// frame_digest FRAMES [MENU_CHOICE]: runs a menu experiment of the demo for
// FRAMES frames on a headless window, with a fixed tick counter (so the
// random seeds and the timings written into the picture repeat), and prints
// a 64-bit FNV-1a digest of every composed picture, then one of all of them.
// Two builds that print the same lines show the same pixels frame by frame:
// a check for changes that must leave the drawing as it was.
//
// Run it in a folder holding the scene pictures (tools/make_media).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "app/MyEIP.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ui/display.h"

namespace {

std::uint64_t fnv1a(const cv::Mat& image, std::uint64_t h = 1469598103934665603ull) {
    for (int y = 0; y < image.rows; ++y) {
        const unsigned char* row = image.ptr<unsigned char>(y);
        const std::size_t bytes = image.cols * image.elemSize();
        for (std::size_t i = 0; i < bytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: frame_digest FRAMES [MENU_CHOICE]\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    std::string input = std::string(argc > 2 ? argv[2] : "1") + "\n";
    platform::install_fixed_ticks({1000});
    auto fake = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride display{fake};
    auto engine = std::make_unique<MyEIP>();
    int ready = 0;
    {
        platform::ConsoleCapture quiet;
        std::FILE* in = fmemopen(input.data(), input.size(), "r");
        engine->m_menu_input = in;
        ready = engine->configure() == 1 && engine->set_up() == demo_exit_ok;
        std::fclose(in);
        engine->m_menu_input = nullptr;
    }
    if (!ready) {
        std::fprintf(stderr, "frame_digest: menu choice %s could not be set up (scene pictures here?)\n",
                     input.substr(0, input.size() - 1).c_str());
        return 1;
    }
    std::uint64_t all = 1469598103934665603ull;
    for (int f = 0; f < frames; ++f) {
        {
            platform::ConsoleCapture quiet;
            engine->frame_pass();
        }
        const std::vector<ui::FakeDisplay::Shown> shown = fake->shown();
        if (shown.empty()) {
            std::fprintf(stderr, "frame_digest: frame %d showed nothing\n", f);
            return 1;
        }
        const std::uint64_t h = fnv1a(shown.back().image);
        all = fnv1a(shown.back().image, all);
        std::printf("frame %d %016llx\n", f, static_cast<unsigned long long>(h));
    }
    std::printf("all %016llx\n", static_cast<unsigned long long>(all));
    return 0;
}
