// How many bytes of code a library holds: the readable extent of each of its
// executable sections, as the code reader reads them whole (src/code): the
// smaller of SizeOfRawData and VirtualSize (SizeOfRawData when VirtualSize is
// 0), cut at the end of the file.
#pragma once

#include <cstdint>
#include <string>

// The sum over the executable sections of the PE image at `path`; -1 when
// its headers or section table cannot be read.
std::int64_t ExecutableSectionBytes(const std::string& path);
