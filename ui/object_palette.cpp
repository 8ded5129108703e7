/*
 * Turns an index into a colour by splitting its row into a level and a channel.
 */
#include "ui/object_palette.h"

cv::Scalar get_object_color(unsigned int index) {
    static const double kLevels[6] = {255, 105, 205, 55, 155, 5};
    unsigned int row = index % 18u;
    cv::Scalar colour(0, 0, 0, 0);
    // Index 22 gives row 4: level 105, green.
    double level = kLevels[row / 3];
    switch (row % 3) {
        case 0: colour[2] = level; break;   // red
        case 1: colour[1] = level; break;   // green
        default: colour[0] = level; break;  // blue
    }
    return colour;
}
