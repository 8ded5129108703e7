// A particle count whose storage cannot be had leaves the tracker off, and
// says so: the tracker's name and the count go to the console.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "front_end_test_support.h"
#include "front_ends/dmot_tracker.h"
#include "front_ends/jpf_tracker.h"
#include "front_ends/mcjpdaf_tracker.h"
#include "front_ends/mcmc_tracker.h"
#include "front_ends/mfmc_tracker.h"
#include "front_ends/tracker_classes.h"
#include "pf_core/CvAlloc.h"
#include "platform/console.h"

namespace {

struct init_outcome {
    int result = -1;
    int initialised = -1;
    std::string console;
};

// Initialises a fresh tracker of type T with `particles` per object; with
// `fail_storage` the first allocation of the init fails.
template <class T>
init_outcome init_tracker(int particles, bool fail_storage) {
    quiet_clock clock;
    T tracker;
    platform::ConsoleCapture console;
    if (fail_storage) pf_memory::fail_allocations(0, 1);
    init_outcome out;
    out.result = tracker.init(index_image(64, 48), 10, particles);
    pf_memory::reset_allocation_failures();
    out.initialised = tracker.initialised;
    out.console = console.text();
    return out;
}

TEST(ParticleStorage, ACountThatCannotBeAllocatedNamesTheTrackerAndTheCount) {
    struct Case {
        const char* name;
        init_outcome (*run)(int, bool);
    };
    const Case cases[] = {
        {"VEXO", init_tracker<vexo_tracker>},      {"MIPF", init_tracker<mipf_tracker>},
        {"VEX-PF", init_tracker<vex_jpf_tracker>}, {"MFMC", init_tracker<mfmc_tracker>},
        {"DMOT", init_tracker<dmot_tracker>},      {"MRF-PF", init_tracker<jpf_tracker>},
        {"MCMC", init_tracker<mcmc_tracker>},      {"JPDA", init_tracker<mcjpdaf_tracker>},
    };
    const int beyond_int = INT_MAX / kTrackerMaxTargets + 1;  // p x 36 does not fit an int
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Attempt {
            int particles;
            bool fail_storage;
        };
        for (const Attempt a : {Attempt{beyond_int, false}, Attempt{50, true}}) {
            SCOPED_TRACE(a.particles);
            const init_outcome out = c.run(a.particles, a.fail_storage);
            EXPECT_EQ(out.result, 0);
            EXPECT_EQ(out.initialised, 0);
            EXPECT_NE(out.console.find(std::string(c.name) + ": "), std::string::npos) << out.console;
            EXPECT_NE(out.console.find(std::to_string(a.particles)), std::string::npos) << out.console;
        }
        // A count that fits initialises quietly.
        const init_outcome fine = c.run(50, false);
        EXPECT_EQ(fine.result, 1);
        EXPECT_EQ(fine.console, "");
    }
    mcmc_first_call = 0;
}

}  // namespace
