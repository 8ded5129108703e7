// vexo_demo: the multi-object tracking demonstration. Command-line arguments
// are ignored; the configuration comes from VEXOv2.ini in the working folder
// or from the console menu.
#include <omp.h>

#include "app/MyEIP.h"

int main() {
    // Start the OpenMP runtime before the first tracker step needs it. The
    // tracker steps open a few teams per frame and size them by how promptly
    // their threads start, so the runtime's default waiting serves both an
    // idle and a busy machine.
    (void)omp_get_num_procs();
    return run_demo();
}
