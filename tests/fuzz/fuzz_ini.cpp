// Fuzz target of the ini reader: the input is the whole VEXOv2.ini; every kind
// of value is looked up the way the demo driver reads its configuration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/ini.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = fuzz::write_input("VEXOv2.ini", data, size);
    platform::ConsoleCapture quiet;
    static const char* const kKeys[] = {"Custom_Configuration",
                                        "particle_number_of_VEXO",
                                        "sharpness_of_VEXO",
                                        "Threshold_of_Sharpness",
                                        "Show_image_flag",
                                        "Test_pause_at",
                                        ""};
    for (const char* section : {"Setting", ""}) {
        for (const char* key : kKeys) {
            (void)platform::read_ini_int(file, section, key, -7);
            const double d = platform::read_ini_double(file, section, key, 0.5);
            const float f = platform::read_ini_float(file, section, key, 0.25f);
            (void)d;
            (void)f;
            const std::string s = platform::read_ini_string(file, section, key, "default");
            FUZZ_CHECK(s.size() <= 511);
            if (auto raw = platform::ini_lookup(file, section, key)) FUZZ_CHECK(raw->size() <= 511);
        }
    }
    // The integer parse on the raw bytes as well: any text is a valid input.
    bool complete = false;
    (void)platform::parse_ini_int(std::string(reinterpret_cast<const char*>(data), size), &complete);
    return 0;
}
