// Self-test of the image-processing engine with three sample modules, the
// engine's ini keys, and the display tools: text window, bar chart, gnuplot
// picture and integration image.
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/CvIoI.h"
#include "engine/CvModule_of_Image_Processing.h"
#include "platform/c_numeric.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/output_file.h"
#include "plot/CvHistogramImage.h"
#include "plot/CvPlot_Image.h"
#include "selftest/selftest.h"
#include "ui/CvDIG.h"
#include "ui/display.h"

// The smallest modules: one that only processes, and one that also draws.
class CvMip_1 : public CvModule_of_Image_Processing {
public:
    CvMip_1() { m_name = "模块-1"; }
    void image_processing() override {
        platform::console_printf("图像处理1...\n");
        platform::sleep_ms(231);
    }
};

class CvMip_2 : public CvModule_of_Image_Processing {
public:
    CvMip_2() { m_name = "模块-2"; }
    void image_processing() override {
        platform::console_printf("图像处理2...\n");
        platform::sleep_ms(442);
    }
};

class CvMip_3 : public CvModule_of_Image_Processing {
public:
    CvMip_3() { m_name = "模块-3"; }
    void image_processing() override {
        platform::console_printf("辅助处理...\n");
        platform::sleep_ms(500);
    }
    void draw_to_dst_img() override { platform::console_printf("绘制到目标图像...\n"); }
};

void test_engine_and_tools() {
    static const char* kPlotWindow = "Scientific Visualization Image";
    std::shared_ptr<ui::Display> screen = ui::current_display();

    CvEngine_of_Image_Processing engine;
    CvMip_1 mip1;
    mip1.add_to_mip_list(&engine);
    CvMip_2 mip2;
    mip2.add_to_mip_list(&engine);
    CvMip_3 mip3;
    mip3.add_to_mip_list(&engine);

    platform::console_printf("read_int = %d\n", engine.read_ini_int("test_int", 7878));
    platform::console_printf("read_string = %s\n", engine.read_ini_string("test_string", "7878...").c_str());
    platform::console_printf("read_float = %g\n", double(engine.read_ini_float("test_float", 78.78f)));

    engine.do_process_and_draw();

    // Text window.
    CvDIG text_window;
    text_window.set_size(300, 200);
    text_window.print("short\nbut\r\ngood!");
    screen->wait_key(500);
    platform::console_printf("1234567890123456789\n\t1\t23\t4\nHello world\r\n");
    text_window.print(
        "1234567890123456789\n\t1\t23\t4\nHello world\r\nparticle_size = 500\n\rcvDestroyAllWindows()\n....\n"
        "Welcome\r1\r2");

    // Bar chart of a bell, scaled to a fixed maximum of 1.2.
    CvHistogramImage chart;
    chart.height = 120;
    chart.bar_width = 10;
    chart.maximum = 1.2f;
    chart.fixed_maximum = 1;
    chart.set_bin_count(41);
    for (int i = -20; i <= 20; ++i) chart.add_to_bin(unsigned(i + 20), std::exp(float(-(i * i) * 0.2 * 0.2)));
    chart.show();

    // gnuplot picture of an analytic bell and ten data points.
    CvPlot_Image plot;
    plot.width = 320;
    plot.height = 240;
    const std::string data_path = plot.get_data_path();
    // Written as a new file renamed over the name; never into a plot folder
    // that is a link to somewhere else.
    platform::output_file data(data_path);
    if (platform::is_symlink_folder(plot.folder)) {
        platform::report_write_failure(data_path, "its folder is a symbolic link");
    } else if (data.open()) {
        for (float x = 0.0f; x < 1.0f; x = float(double(x) + 0.1))
            plot_data_printf(data.stream(), "%g\n", double(std::exp((0 - x) * x * 9)));
        data.commit();  // a failure is reported
    }
    plot.add_command("plot exp(-(x-1.0)**2) title 'A', '" + plot.get_script_data_path() +
                     "' with linespoints linewidth 2 title 'B'");
    // The picture is made and shown through the display layer, so the
    // routine also runs headless.
    if (plot.generate()) {
        if (cv::Mat* picture = plot.get_image()) screen->show(kPlotWindow, *picture);
    } else {
        platform::console_printf("gnuplot picture not made: %s\n", plot.last_error.c_str());
    }

    // Integration image of five cells in a 5 x 5 grid.
    CvIoI_Server grid;
    grid.init(5, 5, 0);
    const int ids[5] = {grid.register_image(0, 1), grid.register_image(0, 2), grid.register_image(1, 2),
                        grid.register_image(1, 0), grid.register_image(2, 0)};
    grid.copy_from_image(ids[0], &text_window.image);
    grid.copy_from_image(ids[1], &chart.image);
    grid.copy_from_image(ids[2], &text_window.image);
    grid.copy_from_image(ids[3], &chart.image);
    if (cv::Mat* picture = plot.get_image()) grid.copy_from_image(ids[4], picture);
    grid.m_spacing = 10;
    grid.show();
    screen->wait_key(0);
}
