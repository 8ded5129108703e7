#pragma once
// Loading a ground-truth file for the self-tests and the marking tool: a
// file that cannot be read (a folder in its place, a read error) is named on
// the console and leaves the list as it was, instead of ending the program.
#include <exception>

#include "platform/console.h"
#include "scenes/CvGroundTrueDataSet.h"

inline int load_ground_truth(CvGroundTrueDataSet& set) {
    try {
        return set.load();
    } catch (const std::exception& e) {
        platform::console_printf("cannot read ground-truth file %s: %s\n", set.m_file_name.c_str(), e.what());
        return 0;
    }
}
