// The blur behind shadows: an 8-bit alpha mask blurred in place by a Gaussian of `sigma` pixels,
// approximated by three box passes each way (rows, then columns, three times; each box rounds to
// the nearest level and treats everything beyond the mask as transparent).
//
// Only the part of the mask that can hold anything is worked on: the drawn extent, grown by the
// box radius with each pass. Masks blurred recently are remembered by their content, so controls
// that cast the same shadow (a row of knobs) have it blurred once. Any thread.
#pragma once
#include <cstdint>

void QSDBlurAlpha8(uint8_t* data, int width, int height, int stride, double sigma);
