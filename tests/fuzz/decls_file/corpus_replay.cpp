// Replays inputs through the declarations file's fuzz entry point: each file
// named on the command line, and each file of each folder named there. An
// input that breaks a property aborts the run, naming the property and the
// input; no input found fails too (a missing corpus must not pass as an
// empty one).
#include "corpus_inputs.h"
#include "decls_file_fuzz.h"

int main(int argc, char** argv) { return ReplayInputs(argc, argv, LLVMFuzzerTestOneInput, nullptr); }
