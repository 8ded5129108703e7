// dev_tools NAME: runs one developer self-test, demo window or the marking
// tool in the working folder.
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/dialogs.h"
#include "selftest/selftest.h"
#include "ui/display.h"

namespace {
// Exit codes of dev_tools; a routine that runs gives its own result.
enum exit_code {
    exit_ok = 0,
    exit_needs_display = 1,  // the routine runs until Esc and there is no display
    exit_usage = 2,          // bad arguments or an unknown routine
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        platform::console_write(selftest_usage());
        return exit_usage;
    }
    const std::string name = argv[1];
    if (name == "-h" || name == "--help") {
        platform::console_write(selftest_usage());
        return exit_ok;
    }
    for (const selftest_routine& r : selftest_routines()) {
        if (name != r.name) continue;
        if (r.windows != selftest_console_only && !platform::has_display()) {
            if (r.windows == selftest_window_until_esc) {
                platform::console_printf("dev_tools: %s runs in a window until Esc and needs a display\n", r.name);
                return exit_needs_display;
            }
            // Windows are not shown; what the routine prints stays.
            platform::console_printf("dev_tools: no display, the windows of %s are not shown\n", r.name);
            ui::install_display(std::make_shared<ui::FakeDisplay>());
        }
        return r.run();
    }
    platform::console_printf("dev_tools: unknown routine '%s'\n", name.c_str());
    platform::console_write(selftest_usage());
    return exit_usage;
}
