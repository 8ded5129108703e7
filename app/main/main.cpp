// vexo_demo: the multi-object tracking demonstration. Command-line arguments
// are ignored; the configuration comes from VEXOv2.ini in the working folder
// or from the console menu.
#include <unistd.h>

#include <cstdlib>

#include <omp.h>

#include "app/MyEIP.h"

namespace {

// The tracker steps open many short OpenMP teams per frame (one per target and
// stage). With the runtime's default waiting, idle team threads spin, and on a
// machine that is busy with anything else a team then waits for threads the
// system has not scheduled: a 4 ms step became 1.8 s in measurements. Sleeping
// waits cost little here, so the program asks for them unless the user chose a
// policy. The runtime reads the setting when it is loaded, before main, so the
// program starts itself again once with the setting in its environment (the
// same executable and arguments; standard input and the working folder are
// inherited). If that fails it simply goes on with the default.
void prefer_sleeping_openmp_waits(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY")) return;
    if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
    execv("/proc/self/exe", argv);
}

}  // namespace

int main(int, char** argv) {
    prefer_sleeping_openmp_waits(argv);
    // Start the OpenMP runtime before the first tracker step needs it.
    (void)omp_get_num_procs();
    return run_demo();
}
