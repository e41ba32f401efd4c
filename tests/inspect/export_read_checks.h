// What the export reader's tests share: reads of one image through a file
// and from memory, the check that both agree, and the names and texts the
// tests build their images and expectations from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export_reader.h"
#include "pe_image_builder.h"

using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

ExportReadResult ReadThroughFile(const Bytes& bytes);
ExportReadResult ReadThroughMemory(const Bytes& bytes);

// The file and the memory reader must agree on every image; `reason`, when
// given, is the sentence the reader gives for the result.
void ExpectRead(const Bytes& bytes, ExportReadStatus status, const Names& names, const std::string& reason = "");

// Names of many lengths, as a generated library might have; deterministic.
Names VariedNames(std::size_t count);

// The names of the image that the damage tests break. Inline, so that it is
// made before the tables of cases that copy it.
inline const Names kGoodNames = {"Alpha", "Bravo", "Charlie"};

void Cut(PeImage& image, std::uint64_t size);

// "0x2000", as the reader names RVAs and file offsets.
std::string Hex(std::uint64_t value);
