// The reference listers the reader is measured against. They trust the file
// (it is a fixture the build made) and check nothing beyond what keeps them
// from crashing on it, so they show the cost of the walk itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Walks the export name pointer table of a PE32 image that lies whole in memory.
std::vector<std::string> WalkExportNames(const std::uint8_t* image);

// open + fstat + mmap of the whole file, the walk, munmap: only the pages the
// walk reads are brought in.
std::vector<std::string> BaselineExportNames(const char* path);

// Reads the whole file into memory first, then walks it.
std::vector<std::string> NaiveExportNames(const char* path);
