// The whole frame loop of the first menu experiment (36 synthetic targets,
// VEX-PF with 300 particles each, K 5000) without a window: render the next
// frame, quantise it, track, draw, evaluate and compose the grid, show it in
// a headless window. Reported as frames per second, beside the VEX-PF step
// alone on the same frames. Both report the same counters (per_second:
// frames or steps per second; targets), as the CSV output requires.
//
// The scene pictures come from tools/make_media next to this program's build
// folder, or from the folder named by VEXO_MEDIA_DIR.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/MyEIP.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_syn_images_generator.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/clock.h"
#include "ui/display.h"

namespace fs = std::filesystem;

namespace {

// A working folder with the scene pictures, made once per process.
class MediaFolder {
public:
    MediaFolder() {
        char tmpl[] = "/tmp/vexo_bench_app-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        dir_ = tmpl;
        const char* given = std::getenv("VEXO_MEDIA_DIR");
        if (given && *given) {
            for (const char* n : {"S1.bmp", "S2.bmp", "S3.bmp", "B1.bmp", "MOT_BACK.JPG"})
                fs::copy_file(fs::path(given) / n, dir_ / n, fs::copy_options::overwrite_existing);
        } else {
            const fs::path self = fs::read_symlink("/proc/self/exe");
            const fs::path maker = self.parent_path().parent_path() / "tools" / "make_media";
            platform::run_process(
                {maker.string(), dir_.string(), "S1.bmp", "S2.bmp", "S3.bmp", "B1.bmp", "MOT_BACK.JPG"});
        }
        ok_ = fs::exists(dir_ / "MOT_BACK.JPG") && fs::exists(dir_ / "S1.bmp");
        fs::current_path(dir_);
    }
    ~MediaFolder() {
        std::error_code ec;
        fs::current_path("/tmp", ec);
        fs::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }

private:
    fs::path dir_;
    bool ok_ = false;
};

MediaFolder& media() {
    static MediaFolder folder;
    return folder;
}

// Menu choice 1, set up and ready for its first frame, on a headless window.
struct MenuOneRun {
    std::shared_ptr<ui::FakeDisplay> fake = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride display{fake};
    platform::ConsoleCapture quiet;
    std::unique_ptr<MyEIP> engine;
    std::string input = "1\n";
    bool ready = false;

    MenuOneRun() {
        std::FILE* in = fmemopen(input.data(), input.size(), "r");
        engine = std::make_unique<MyEIP>();
        engine->m_menu_input = in;
        ready = engine->configure() == 1 && engine->set_up() == demo_exit_ok && engine->m_vex_pf != nullptr;
        std::fclose(in);
        engine->m_menu_input = nullptr;
    }
};

// Menu choice 1 ready for its first frame, or null (the benchmark skipped
// with the reason) without the scene pictures or when the set-up fails.
std::unique_ptr<MenuOneRun> start_menu_one(benchmark::State& state) {
    if (!media().ok()) {
        state.SkipWithError("no scene pictures (make_media not found; set VEXO_MEDIA_DIR)");
        return nullptr;
    }
    auto run = std::make_unique<MenuOneRun>();
    if (!run->ready) {
        state.SkipWithError("menu choice 1 could not be set up");
        return nullptr;
    }
    return run;
}

void BM_FrameLoopMenuChoice1(benchmark::State& state) {
    const std::unique_ptr<MenuOneRun> run = start_menu_one(state);
    if (!run) return;
    for (auto _ : state) {
        run->engine->frame_pass();
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["targets"] = run->engine->m_vex_pf->object_count();
}
BENCHMARK(BM_FrameLoopMenuChoice1)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

// The VEX-PF tracking step alone (the tracker's Ct): the scene and the colour
// filter advance outside the timed region.
void BM_VexPfStepMenuChoice1(benchmark::State& state) {
    const std::unique_ptr<MenuOneRun> run = start_menu_one(state);
    if (!run) return;
    MyEIP& e = *run->engine;
    for (auto _ : state) {
        e.m_syn_images->image_processing();
        e.m_color_filter->image_processing();
        const int64_t start = platform::tick_count();
        e.m_vex_pf->image_processing();
        const int64_t stop = platform::tick_count();
        state.SetIterationTime(static_cast<double>(stop - start) / (platform::ticks_per_ms() * 1000.0));
        e.m_vex_pf->draw_to_dst_img();
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["targets"] = e.m_vex_pf->object_count();
}
BENCHMARK(BM_VexPfStepMenuChoice1)->Unit(benchmark::kMillisecond)->Iterations(12)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
