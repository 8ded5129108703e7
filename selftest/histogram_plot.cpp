/*
 * Draws a histogram as a gnuplot box chart. The member function checks the bins and title, gets
 * picture size and tick spacing from the layout function, queues the set commands for one figure,
 * writes the bin values as its data and then runs the plot. The free function forwards to it for
 * int bins.
 */
#include "selftest/histogram_plot.h"

#include <cstdio>

#include "platform/console.h"
#include "plot/CvPlotCore.h"
#include "plot/CvPlot_Image.h"

histogram_plot_layout make_histogram_plot_layout(int bins, int step) {
    histogram_plot_layout l;
    l.step = step != 0 ? step : bins / 10;
    if (l.step < 1) l.step = 1;
    l.width = 10 * bins + 100;
    l.height = int(l.width * 0.6);
    if (l.width > 640) {
        // k is a whole number, at least 1 here, so the width ends between 600 and 1199, not at
        // 640. 256 bins with step 0 give 2660 x 1596 and step 25; k = 4 makes that 665 x 399 and
        // step 6.
        const int k = l.width / 600;
        l.width /= k;
        l.height /= k;
        l.step /= k;
        if (l.step < 1) l.step = 1;
    }
    return l;
}

// The histogram's own plot member lives here, beside the plotting code, so
// that pf_core stays below the plot library.
template <class bin, class count>
int CvHistogramCore<bin, count>::plot(int wait, int step, const char* folder, const char* title) const {
    const int bins = m_length;
    if (bins <= 0 || !m_bins) return 0;
    if (!folder) folder = "c:\\plot";
    if (!title) title = "Histogram";

    // The title goes between single quotes of a 256-byte command line.
    std::string quoted;
    char command[256];
    // snprintf returns the length the whole text needs, so 256 or more means the end of the
    // command was cut off.
    if (!gnuplot_escape_single_quoted(title, quoted) ||
        std::snprintf(command, sizeof command, "set title '%s' \n", quoted.c_str()) >= int(sizeof command)) {
        platform::console_printf("histogram plot: the title does not fit one gnuplot command line\n");
        return 0;
    }
    const histogram_plot_layout layout = make_histogram_plot_layout(bins, step);

    CvPlotCore core;
    core.init(folder, folder, folder, PLOT_MODE_WINDOW, PLOT_TERM_JPEG, layout.width, layout.height);
    const int figure = core.new_plot();
    if (figure == 0) return 0;
    core.m_pre_commands.push_back({command, figure});
    std::snprintf(command, sizeof command, "set xtics 0,%d,%d\n", layout.step, bins);
    core.m_pre_commands.push_back({command, figure});
    core.m_pre_commands.push_back({"set key off\n", figure});

    if (core.begin_plot(PLOT_TYPE_PLOT)) {
        if (core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, "with boxes fill solid title 'Histogram' ",
                           DATA_FORMAT_POINT, 0)) {
            if (core.m_data_fp) {
                for (int i = 0; i < bins; ++i) {
                    // The command buffer is reused for the number's text; each line holds one
                    // value and no x.
                    value_to_text(command, sizeof command, m_bins[i]);
                    std::fprintf(core.m_data_fp, "%s\n", command);
                }
            }
            core.end_obj();
        }
        core.end_plot();
    }
    core.next_plot();
    core.plot(wait);
    return 1;
}

// The template body is in a source file, so another bin type needs its own instantiation here to
// link.
template int CvHistogramCore<int, int>::plot(int, int, const char*, const char*) const;
template int CvHistogramCore<float, int>::plot(int, int, const char*, const char*) const;

int plot_histogram(const CvHistogramCore<int, int>& histogram, int wait, int step, const char* folder,
                   const char* title) {
    return histogram.plot(wait, step, folder, title);
}
