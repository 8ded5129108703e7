// vexo_demo: the multi-object tracking demonstration. Command-line arguments
// are ignored; the configuration comes from VEXOv2.ini in the working folder
// or from the console menu.
#include <unistd.h>

#include <cstdlib>

#include <omp.h>

#include "app/MyEIP.h"

namespace {

// The tracker steps open many short OpenMP teams per frame (one per target and
// stage). With the runtime's default waiting, idle team threads spin for a long
// time, and on a machine that is busy with anything else a team then waits for
// threads the system has not scheduled: a frame of the 36-target experiment took
// 0.7 s instead of 11 ms under a load of eight busy processes. A short spin
// before sleeping keeps the idle speed almost unchanged (about 14 ms) and the
// busy case in real time (about 18 ms), better than sleeping at once (76 ms).
// The runtime reads the setting when it is loaded, before main, so the program
// starts itself again once with the setting in its environment (the same
// executable and arguments; standard input and the working folder are
// inherited). A user who set either variable keeps it; if the restart fails
// the program goes on with the default.
void prefer_short_openmp_spins(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
    if (setenv("GOMP_SPINCOUNT", "10000", 1) != 0) return;
    execv("/proc/self/exe", argv);
}

}  // namespace

int main(int, char** argv) {
    prefer_short_openmp_spins(argv);
    // Start the OpenMP runtime before the first tracker step needs it.
    (void)omp_get_num_procs();
    return run_demo();
}
