// A particle count whose storage cannot be had leaves the tracker off, and
// says so: the tracker's name and the count go to the console.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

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
// `fail_storage` the first allocation of the init fails; a `machine_memory`
// other than 0 stands for the machine's physical memory.
template <class T>
init_outcome init_tracker(int particles, bool fail_storage, std::size_t machine_memory) {
    quiet_clock clock;
    T tracker;
    platform::ConsoleCapture console;
    if (fail_storage) pf_memory::fail_allocations(0, 1);
    pf_memory::set_machine_memory(machine_memory);
    init_outcome out;
    out.result = tracker.init(index_image(64, 48), 10, particles);
    pf_memory::set_machine_memory(0);
    pf_memory::reset_allocation_failures();
    out.initialised = tracker.initialised;
    out.console = console.text();
    return out;
}

TEST(ParticleStorage, ACountThatCannotBeAllocatedNamesTheTrackerAndTheCount) {
    struct Case {
        const char* name;
        init_outcome (*run)(int, bool, std::size_t);
    };
    const Case cases[] = {
        {"VEXO", init_tracker<vexo_tracker>},      {"MIPF", init_tracker<mipf_tracker>},
        {"VEX-PF", init_tracker<vex_jpf_tracker>}, {"MFMC", init_tracker<mfmc_tracker>},
        {"DMOT", init_tracker<dmot_tracker>},      {"MRF-PF", init_tracker<jpf_tracker>},
        {"MCMC", init_tracker<mcmc_tracker>},      {"JPDA", init_tracker<mcjpdaf_tracker>},
    };
    const int beyond_int = INT_MAX / kTrackerMaxTargets + 1;  // p x 36 does not fit an int
    // 50 million particles per object need hundreds of gigabytes: refused
    // before anything is requested, which an allocator that ends the process
    // on a request it cannot meet (as under the address sanitizer) needs.
    const int beyond_memory = 50000000;
    // Every tracker's storage takes more than 32 bytes a particle.
    const bool machine_holds_beyond_memory =
        pf_memory::machine_memory() / (std::size_t(beyond_memory) * kTrackerMaxTargets) >= 32;
    struct Attempt {
        int particles;
        bool fail_storage;
        std::size_t machine_memory;  // 0: the machine's own
    };
    std::vector<Attempt> attempts = {
        {beyond_int, false, 0},
        {50, true, 0},
        // 2000 x 36 particles take far more than one megabyte.
        {2000, false, std::size_t(1) << 20},
    };
    if (!machine_holds_beyond_memory) attempts.push_back({beyond_memory, false, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Attempt& a : attempts) {
            SCOPED_TRACE(a.particles);
            const init_outcome out = c.run(a.particles, a.fail_storage, a.machine_memory);
            EXPECT_EQ(out.result, 0);
            EXPECT_EQ(out.initialised, 0);
            EXPECT_NE(out.console.find(std::string(c.name) + ": cannot allocate " + std::to_string(a.particles) +
                                       " particles per object"),
                      std::string::npos)
                << out.console;
            EXPECT_NE(out.console.find("the tracker is off"), std::string::npos) << out.console;
        }
        // A count that fits initialises quietly.
        const init_outcome fine = c.run(50, false, 0);
        EXPECT_EQ(fine.result, 1);
        EXPECT_EQ(fine.console, "");
    }
    mcmc_first_call = 0;
}

}  // namespace
