// Moves the origin of a real width x height plane to its middle: element (x, y) goes to
// ((x + width/2) mod width, (y + height/2) mod height), integer halves. Applied twice it
// restores an even-sized plane; for an odd size it moves element (x, y) to (x - 1, y - 1)
// (mod the size). The move goes through a temporary, so destination may equal source. When
// freeSource is 1 and source is neither null nor the destination, source is released with
// free(). A null plane or a size below 1 does nothing.
#pragma once

void FftShift(const double* source, double* destination, int width, int height, int freeSource);
