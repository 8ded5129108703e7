// A source of pf_core that includes a header of plot, a folder further down
// the order: compiled with pf_core's layer guard this must not compile. With
// VEXO_ALLOWED_ONLY it includes only what pf_core may use, and compiles.
#include "pf_core/CvRandomGenerator.h"
#include "platform/clock.h"
#ifndef VEXO_ALLOWED_ONLY
#include "plot/CvPlotCore.h"
#endif

int main() { return 0; }
