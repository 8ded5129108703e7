// Console notes of the front ends' scoring and particle-set data.
#include "front_ends/tracker_interface.h"

#include "platform/console.h"
#include "ui/console_color.h"

namespace tracker_detail {

void print_lost_note(const char* tracker, int frame, int object_id) {
    print_in_red("%s.%d: lost tracking detected! mo_id=%d\n", tracker, frame, object_id);
}

void print_occlusion_note(const char* tracker, int frame, int target_id) {
    platform::console_printf("%s.%d: heavy occlusion detected! object_id=%d\n", tracker, frame, target_id);
}

// No line end is printed, so the ids that check_tracking sends in a loop run on as ",3,7".
void print_occlusion_target(int target_id) { platform::console_printf(",%d", target_id); }

// %g keeps six significant digits, so two unequal values can look alike: 1000001 and 1000002 both
// print as 1e+06.
void print_grid_note(char axis, double stored, double expected) {
    platform::console_printf("Error: %c=%g 不等于 %g", axis, stored, expected);
}

void print_particle_storage_note(const char* tracker, int particles) {
    set_console_color(12);
    // The cast comes before the multiplication, so the total is formed in 64 bits where an int
    // product could overflow.
    platform::console_printf("%s: cannot allocate %d particles per object (%lld for %d objects); the tracker is off\n",
                             tracker, particles, static_cast<long long>(particles) * kTrackerMaxTargets,
                             kTrackerMaxTargets);
    restore_console_color();
}

}  // namespace tracker_detail
