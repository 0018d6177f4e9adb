/*
 * Walks a metafile's records by the sizes they declare, without interpreting them, and accepts the
 * buffer only when that walk reaches a terminating record. Fields are assembled from single bytes,
 * so neither alignment nor host byte order matters.
 */
#include "platform/imaging/metafile_check.h"

namespace imaging {

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

}  // namespace

bool MetafileRecordsIntact(const uint8_t* data, size_t size) {
    if (!data) return false;
    size_t at = 0;
    if (size >= 4 && Le32(data) == 0x9ac6cdd7u) at = 22;  // placeable header
    if (size < at + 18) return false;
    const uint8_t* header = data + at;
    const uint32_t type = Le16(header), headerWords = Le16(header + 2), version = Le16(header + 4);
    const uint32_t largestRecord = Le32(header + 12);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) return false;
    at += 18;
    while (size - at >= 6) {
        const uint64_t words = Le32(data + at);
        const uint32_t function = Le16(data + at + 4);
        // Sizes count 16-bit words including the 3-word record head, so the minimum of 3 also
        // guarantees that the walk advances. With words held in 64 bits, doubling it cannot wrap.
        if (words < 3 || words > largestRecord || words * 2 > size - at) return false;
        if (function == 0) return words == 3;
        at += size_t(words) * 2;
    }
    return false;
}

}  // namespace imaging
