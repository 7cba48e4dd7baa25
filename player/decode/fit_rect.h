// Rectangle geometry of picture placement. Pure functions.
#pragma once

#include "player/decode/video_output.h"

// The largest rectangle of the aspect ratio (height / width) centred in
// `outer`, truncating to whole pixels.
PictureRect fitRectInside(const PictureRect& outer, double ratio);

// The smallest rectangle of the aspect ratio around `inner`, centred on it and
// moved right or down so that its left and top are not negative.
PictureRect fitRectAround(const PictureRect& inner, double ratio);
