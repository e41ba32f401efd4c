// The export names of a PE32 image, read from its bytes: the reader's entry
// points, for a path, a file opened already, or bytes in memory. The walk
// itself is in export_headers.cpp (the headers and the export directory),
// section_map.cpp (RVAs onto sections), export_name_table.cpp (the name
// pointer table and the names) and export_addresses.cpp (the names'
// addresses); each says what it makes of a damaged image, and
// export_messages.cpp how the result is told.
//
// Cost: a file is never read whole (a pipe or a device is, as it can be read
// no other way: image_file.h); the parts of the walk say what they read.
#include "export_reader.h"

#include <string>

#include "export_walk.h"
#include "image_file.h"
#include "pe_layout.h"
#include "whole_read_limit.h"

namespace {

// A pipe or a device was read whole; what it gave may be no image at all,
// which is said as such: it has no file offsets to name.
std::string WhyNoImageCameFromStream(const ImageFile& file, const ImageSource& source) {
  if (!file.readWhole) return "";
  if (file.pastWholeReadLimit)
    return "it is a pipe or device that gave more than " + SizeLimitText(LargestWholeRead) +
           ", the most read whole from one";
  if (file.size == 0) return "it is a pipe or device that gave no bytes";
  std::uint16_t dosSignature = 0;
  if (!ReadU16At(source, 0, dosSignature) || dosSignature != kDosSignature)
    return "it is a pipe or device whose " + std::to_string(file.size) + (file.size == 1 ? " byte does" : " bytes do") +
           " not start with MZ";
  return "";
}

ExportReadResult ReadExportsOfOpenFile(const ImageFile& file, ExportNameSink sink, void* context, CutTable cut,
                                       bool withAddresses) {
  ExportReadResult result;
  const NameTarget target{sink == nullptr ? &result.names : nullptr, sink, context, withAddresses};
  const ImageSource source = FileImageSource(file);
  const std::string streamProblem = WhyNoImageCameFromStream(file, source);
  if (streamProblem.empty()) {
    ReadExportsFromSource(source, target, cut, result);
  } else {
    Refuse(result, ExportReadStatus::NotWindowsExecutable, streamProblem);
  }
  return result;
}

ExportReadResult ReadExportsOfFile(const std::string& path, ExportNameSink sink, void* context, CutTable cut,
                                   bool withAddresses) {
  ImageFile file;
  int systemError = 0;
  if (!OpenImageFile(path, file, systemError)) return CannotOpenResult(systemError);
  ExportReadResult result = ReadExportsOfOpenFile(file, sink, context, cut, withAddresses);
  CloseImageFile(file);
  return result;
}

ExportReadResult ReadExportsOfMemory(const std::uint8_t* data, std::uint64_t size, bool withAddresses) {
  ExportReadResult result;
  ReadExportsFromSource(MemoryImageSource(data, size), NameTarget{&result.names, nullptr, nullptr, withAddresses},
                        CutTable::HandOverWhatIsThere, result);
  return result;
}

}  // namespace

ExportReadResult ReadExportNameList(const std::string& path) {
  return ReadExportsOfFile(path, nullptr, nullptr, CutTable::HandOverWhatIsThere, false);
}

ExportReadResult ReadExportNameListWithAddresses(const std::string& path) {
  return ReadExportsOfFile(path, nullptr, nullptr, CutTable::HandOverWhatIsThere, true);
}

ExportReadResult StreamExportNames(const std::string& path, ExportNameSink sink, void* context, CutTable cut) {
  return ReadExportsOfFile(path, sink, context, cut, false);
}

ExportReadResult ReadExportNameListOfOpenFile(const ImageFile& file, bool withAddresses) {
  return ReadExportsOfOpenFile(file, nullptr, nullptr, CutTable::HandOverWhatIsThere, withAddresses);
}

ExportReadResult StreamExportNamesOfOpenFile(const ImageFile& file, ExportNameSink sink, void* context, CutTable cut) {
  return ReadExportsOfOpenFile(file, sink, context, cut, false);
}

ExportReadResult CannotOpenResult(int systemError) {
  ExportReadResult result;
  result.status = ExportReadStatus::CannotOpen;
  result.systemError = systemError;
  return result;
}

ExportReadResult ReadExportNameListFromMemory(const std::uint8_t* data, std::uint64_t size) {
  return ReadExportsOfMemory(data, size, false);
}

ExportReadResult ReadExportNameListWithAddressesFromMemory(const std::uint8_t* data, std::uint64_t size) {
  return ReadExportsOfMemory(data, size, true);
}

std::vector<std::string> ReadExportNames(const std::string& path) { return ReadExportNameList(path).names; }

bool DamagedPartWay(const ExportReadResult& result) {
  return result.status == ExportReadStatus::Ok && result.readableNameCount < result.NumberOfNames;
}
