// Console messages and the text line reader shared by the text-file readers.
//
// PrintFormattedMessage / PrintFormattedMessageV format a message of at most 255 characters
// (longer output is cut there) into a stack buffer and print it to standard output as text, so
// '%' characters produced by the values appear as they are.
//
// ReadTrimmedLine reads one line of at most size - 1 characters with fgets into buffer, removes
// trailing and then leading '\n', '\r', '\t' and ' ' and moves the rest to the start of buffer.
// Results: the length of the trimmed line; 0 for a line of white space only; -1 for a null
// buffer or file or a size below 1; -2 when the buffer holds no text after the read (which is the
// end of the file when the caller clears buffer[0] before the call: a failed read leaves the
// buffer as it was). Without cutOff, a line longer than size - 1 characters comes back in pieces
// on successive calls. With cutOff, *cutOff tells whether the line was longer than the buffer
// (its rest is still unread); a line that fills the buffer exactly has its line end consumed.
#pragma once

#include <cstdarg>
#include <cstdio>

void PrintFormattedMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintFormattedMessageV(const char* format, va_list values) __attribute__((format(printf, 1, 0)));

int ReadTrimmedLine(char* buffer, int size, FILE* file, bool* cutOff = nullptr);
