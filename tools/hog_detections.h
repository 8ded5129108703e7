#pragma once
// OpenCV's own HOG people detector (the default people model), used by
// make_media as an independent detector for the real pedestrian clip.
#include "tools/clip_maker.h"

namespace media {

// Raw hits of one frame: the frame is enlarged by 1.3 so that walkers of
// about 90 pixels fill the 64 x 128 window, scanned at three scales 1.2 apart with
// an 8-pixel stride; boxes come back in the frame's own coordinates with the
// classifier's margin as score.
PeopleDetector hog_people_detector();

}  // namespace media
