#pragma once
// The fixed colours of tracked objects: 18 colours (BGR order, fourth
// channel 0) chosen by index modulo 18. Levels 255, 105, 205, 55, 155, 5 in
// turn, each as pure red, pure green, pure blue.
#include <opencv2/core.hpp>

// Row (index mod 18) of the palette; the index is taken as unsigned, so -1
// gives row 3.
cv::Scalar get_object_color(unsigned int index);
