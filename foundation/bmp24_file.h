// Path-based reader and writer of uncompressed 24-bit BMP files that hand pixels over as one
// new[] buffer of R, G, B bytes, width * 3 bytes per row, rows bottom-up as the file stores
// them. The reader checks the "BM" mark, the bit depth (24), the compression (none), the width,
// the height and the data offset against the file's real size before allocating. Path names
// longer than 255 characters are refused with a message.
#pragma once

// Returns a new[] buffer (free with delete[]) and sets width and height, or returns null and
// leaves them untouched when the file cannot be opened or is not such a BMP.
unsigned char* ReadBmp24File(const char* path, int* width, int* height);

// Writes the picture (rows bottom-up, R, G, B per pixel) through a temporary name with
// 2834 pixels per metre and image size 0. Returns 0, or -1 when the arguments are unusable
// or the file cannot be created or written (no file is then left under path).
int WriteBmp24File(const char* path, int width, int height, const unsigned char* rgb);
