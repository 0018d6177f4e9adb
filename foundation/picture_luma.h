// Luma and binary planes of a picture held by the imaging layer: width * height values, row 0
// the bottom row. Luma is trunc(0.299 R + 0.587 G + 0.114 B) / 255 for a colour picture and
// the grey level / 255 for a grey one; the binary plane is 1 where that value exceeds 0.5.
#pragma once

#include "platform/imaging/picture.h"

int ExtractImageLuma(const imaging::Picture& picture, double* out);
int BinarizeImageLuma(const imaging::Picture& picture, int* out);
