/*
 * Frees the sample buffer, null when nothing was allocated, which free ignores.
 */
#include "foundation/general_displayed_image.h"

#include <cstdlib>

CGeneralDisplayedImage::~CGeneralDisplayedImage() { std::free(buffer_); }
