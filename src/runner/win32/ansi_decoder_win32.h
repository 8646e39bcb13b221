// Decodes the tool's output, read after read, from the ANSI code page into UTF-16.
#pragma once

#include <windows.h>

#include <string>

// Decodes each read as one piece, except that a character whose bytes fall into two reads (a
// double-byte code page's, or UTF-8's when that is the system's code page) waits for the next
// read and is decoded whole. Invalid bytes decode as the system decodes them.
class AnsiDecoder {
 public:
  explicit AnsiDecoder(UINT codePage = ::GetACP());

  std::wstring Decode(const char* bytes, DWORD count);
  // The bytes of an unfinished character, waiting for the next read; dropped with the decoder.
  const std::string& Waiting() const { return waiting_; }

 private:
  enum class Kind { SingleByte, DoubleByte, Utf8 };

  UINT codePage_;
  Kind kind_;
  std::string waiting_;
};
