// Follows one function's machine code from its entry, every path of it, and
// sums up what its returns take off the stack and which of its caller's
// argument slots it reads. Calls are followed into their callees, once each,
// for what the callee pops and whether it returns at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "code_image.h"
#include "code_verdict.h"

struct FunctionSummary {
  bool inProgress = false;  // being walked: a call back into it learns nothing
  // The first reason the walk could not say, None when every path ended in
  // a return, a call that does not return or a trap.
  CodeUnknown unknown = CodeUnknown::None;
  std::string detail;
  std::vector<std::uint32_t> pops;  // the distinct sizes its returns pop
  std::uint32_t highestSlot = 0;    // the highest argument slot read, 1 for entry esp + 4
  bool addressTaken = false;        // an argument's address is pushed or stored
  bool readsLost = false;           // an argument may be read where the offset was lost
  // The function leaves esp where the stack offset is lost (a stack probe
  // that moves esp by eax).
  bool espLostAtReturn = false;
  // Where it leaves ebp, from its entry esp, when it sets ebp for its caller
  // (a frame set up by a shared prologue).
  bool setsFrame = false;
  std::int32_t frameAtReturn = 0;
};

// Whether a walk that ended this way means that the call returns: unknown is
// taken to return.
bool CalleeReturns(const FunctionSummary& summary);

// How far a walk follows the calls it meets.
enum class WalkMode {
  // Each local callee is walked whole, for what it pops and whether it
  // returns, and each imported one for what it pops: the arguments a
  // function reads are followed across its calls.
  Full,
  // No callee is walked: a call returns unless its import is one known
  // never to return, or padding or another export follows it. Enough to find
  // what every return of a stdcall function pops, at a fraction of the cost.
  Quick,
  // The function's own code alone: what a call of it pops.
  CallOnly,
};
constexpr int kWalkModes = 3;

// How the walk of one image learns what an imported function does: through
// the library set, which may read the library the import names.
using ImportSummarizer = FunctionSummary (*)(void* context, const ImportSlot& slot, int hops, WalkMode mode);

struct WalkContext {
  std::size_t decoder = 0;  // the disassembler's handle
  const CodeImage* image = nullptr;
  // By entry RVA, one map for each mode.
  std::unordered_map<std::uint32_t, FunctionSummary>* summaries = nullptr;
  const std::unordered_set<std::uint32_t>* exportEntries = nullptr;
  ImportSummarizer summarizeImport = nullptr;
  void* importContext = nullptr;
  // Instructions every walk of the run may still take together, so that no
  // image, however made, keeps the run walking for long.
  std::uint64_t* budget = nullptr;
  int hops = 0;   // forwarders and thunks followed to reach this image
  int depth = 0;  // calls followed to reach the function being walked
  WalkMode mode = WalkMode::Full;
};

// The summary of the function at `entry`, walked once and kept in
// context.summaries of its mode.
const FunctionSummary& SummarizeFunction(WalkContext& context, std::uint32_t entry);

// Opens and closes the disassembler (x86, 32-bit, with operand details).
bool OpenDecoder(std::size_t& decoder);
void CloseDecoder(std::size_t decoder);
