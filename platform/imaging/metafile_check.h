// Structure check of a Windows metafile before it reaches the metafile decoder, which prints
// to standard output and standard error on records it cannot follow. A file passes when it holds
// (after an optional 22-byte placeable header) a standard header (type 1 or 2, 9 header words,
// version 0x0100 or 0x0300) and a chain of records, each at least 3 words, none larger than the
// header's largest record nor reaching past the file, ending in the end-of-file record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

bool MetafileRecordsIntact(const uint8_t* data, size_t size);

}  // namespace imaging
