#pragma once
// Bar chart of an integer histogram made with gnuplot: one filled box per
// bin, x tics every `step` bins, no legend, a title.
#include <string>

#include "pf_core/CvHistogramFloat1D.h"

// Picture size and tick step of the chart of `bins` bins: width 10 x bins +
// 100, height 0.6 x width; from 1200 pixels on all three are divided by
// width / 600. A step of 0 asks for bins / 10 (at least 1).
struct histogram_plot_layout {
    int width = 0;
    int height = 0;
    int step = 1;
};
histogram_plot_layout make_histogram_plot_layout(int bins, int step);

// The same chart as CvHistogramCore::plot (which is defined in
// histogram_plot.cpp): writes the chart's script and data ("plot1.plt", "data1.dat" and the
// picture "plot1.jpg" in `folder`, default "c:\plot"), runs gnuplot and shows
// the picture in the window "绘图结果", waiting for a key when wait is not 0.
// Title default "Histogram". 0 when the histogram has no bins, the title does
// not fit a script line, or the builder refuses the figure (no gnuplot); 1
// once the figure was built, whatever gnuplot then does.
int plot_histogram(const CvHistogramCore<int, int>& histogram, int wait, int step, const char* folder,
                   const char* title);
