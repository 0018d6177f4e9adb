// Plausibility check of a PNG header against the size of the file that holds it.
// PNG pixel data is deflate-compressed, which cannot shrink data by more than about 1032:1, so a
// header promising far more raw bytes than the file could hold is corrupt. Checking this before
// decoding keeps a tiny corrupt file from making a decoder allocate for a huge picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

enum class PngHeaderCheck { kNotPng, kPlausible, kImplausible };

// head: the first headBytes bytes of the file (33 are enough); fileBytes: the file's full size.
// kNotPng when head does not start with the PNG signature; kImplausible for a missing or bad
// header chunk, a zero or over-kMaxPixels size, or more raw data than fileBytes can hold.
PngHeaderCheck CheckPngHeader(const uint8_t* head, size_t headBytes, uint64_t fileBytes);

// True when a whole PNG file (data, size bytes) is a sequence of complete chunks with matching
// checksums ending in IEND: no truncation and no damaged chunk. Decoders that print on such
// errors are only handed files that pass.
bool PngChunksIntact(const uint8_t* data, size_t size);

}  // namespace imaging
