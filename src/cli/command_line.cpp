#include "command_line.h"

#include "messages.h"
#include "path_rules.h"

namespace {

// Takes the value of option `arg` into `value`; false when it came before.
bool TakeValue(const std::string& arg, const std::string& given, bool& has, std::string& value, std::string& problem) {
  if (has) {
    problem = arg + " given twice";
    return false;
  }
  has = true;
  value = given;
  return true;
}

// Why a prefix cannot stand before a declared name, as an update's rule for
// an added line has it: the line would read back as other lines, or as
// another name or export. Empty when it can.
std::string WhyNotAPrefix(const std::string& prefix) {
  if (prefix.starts_with(' ')) return "--prefix cannot start with a space";
  for (const char byte : prefix) {
    if (IsControlByte(byte) || byte == '(' || byte == '"' || byte == ':')
      return std::string("--prefix cannot hold '") + byte + "'";
  }
  return {};
}

// What goes with what; empty when the request makes sense.
std::string Mismatch(const CliRequest& request) {
  const bool declarationOptions = request.hasPrefix || request.undecorate;
  if (request.modes > 1) return "--list, --update and --check go one at a time";
  if (request.libraries.empty()) return "no library given";
  if (request.retarget && request.mode != CliMode::Update) return "--retarget goes with --update";
  if (!request.hasHeader && (!request.includeFolders.empty() || !request.definitions.empty()))
    return "-I and -D go with --header";
  if (!request.hasHeader && request.hasWindowsHeaders) return "--windows-headers goes with --header";
  if (request.hasHeader && request.mode == CliMode::List)
    return "--header goes with writing declarations, --update or --check";
  if (request.typedOnly && !request.hasHeader) return "--typed-only goes with --header";
  if (request.cNames && !request.hasHeader) return "--c-names goes with --header";
  if (request.cNames && request.mode != CliMode::Declarations && !(request.mode == CliMode::Update && request.addNew))
    return "--c-names goes with writing declarations or with --update --add-new";
  if ((request.hasOnlyList || request.typedOnly) && request.mode != CliMode::Declarations)
    return "--only and --typed-only go with writing declarations";
  if (request.force && request.mode != CliMode::Declarations) return "--force goes with writing declarations";
  switch (request.mode) {
    case CliMode::List:
      if (request.hasOutput || request.hasFolder || declarationOptions || request.addNew)
        return "--list takes no -o, -d, --prefix, --undecorate or --add-new";
      return {};
    case CliMode::Update:
      if (request.libraries.size() != 1) return "--update takes one library";
      if (request.hasOutput || request.hasFolder) return "--update writes FILE itself: no -o or -d";
      if (declarationOptions && !request.addNew) return "--prefix and --undecorate go with --add-new in an update";
      return {};
    case CliMode::Check:
      if (request.libraries.size() != 1) return "--check takes one library";
      if (request.hasOutput || request.hasFolder || declarationOptions || request.addNew)
        return "--check takes FILE and LIBRARY only";
      return {};
    case CliMode::Declarations:
      if (request.addNew) return "--add-new goes with --update";
      if (request.hasOutput && request.hasFolder) return "-o and -d go one at a time";
      if (request.hasOutput && request.libraries.size() > 1) return "-o takes one library; -d FOLDER takes many";
      return {};
  }
  return {};
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, CliRequest& request, std::string& problem) {
  bool optionsEnded = false;
  bool hasDeclarationsFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = !optionsEnded && (arg == "-o" || arg == "-d" || arg == "--prefix" || arg == "--update" ||
                                              arg == "--check" || arg == "--header" || arg == "-I" || arg == "-D" ||
                                              arg == "--only" || arg == "--windows-headers");
    if (takesValue && i + 1 >= args.size()) {
      problem = "option " + arg + " needs a value";
      return false;
    }
    bool taken = true;
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      request.libraries.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      request.help = true;
    } else if (arg == "--version") {
      request.version = true;
    } else if (arg == "--list") {
      request.mode = CliMode::List;
      ++request.modes;
    } else if (arg == "--undecorate") {
      request.undecorate = true;
    } else if (arg == "--add-new") {
      request.addNew = true;
    } else if (arg == "--retarget") {
      request.retarget = true;
    } else if (arg == "--typed-only") {
      request.typedOnly = true;
    } else if (arg == "--force") {
      request.force = true;
    } else if (arg == "--from-code") {
      request.fromCode = true;
    } else if (arg == "--c-names") {
      request.cNames = true;
    } else if (arg == "--only") {
      taken = TakeValue(arg, args[++i], request.hasOnlyList, request.onlyList, problem);
    } else if (arg == "-o") {
      taken = TakeValue(arg, args[++i], request.hasOutput, request.output, problem);
    } else if (arg == "-d") {
      taken = TakeValue(arg, args[++i], request.hasFolder, request.folder, problem);
    } else if (arg == "--prefix") {
      taken = TakeValue(arg, args[++i], request.hasPrefix, request.prefix, problem);
    } else if (arg == "--header") {
      taken = TakeValue(arg, args[++i], request.hasHeader, request.header, problem);
    } else if (arg == "--windows-headers") {
      taken = TakeValue(arg, args[++i], request.hasWindowsHeaders, request.windowsHeaders, problem);
    } else if (arg == "-I" || arg == "-D") {
      (arg == "-I" ? request.includeFolders : request.definitions).push_back(args[++i]);
    } else if (arg.size() > 2 && (arg.starts_with("-I") || arg.starts_with("-D"))) {
      // -IDIR and -DNAME, as compilers take them too.
      (arg[1] == 'I' ? request.includeFolders : request.definitions).push_back(arg.substr(2));
    } else if (arg == "--update" || arg == "--check") {
      request.mode = arg == "--update" ? CliMode::Update : CliMode::Check;
      ++request.modes;
      taken = TakeValue("--update or --check", args[++i], hasDeclarationsFile, request.declarationsFile, problem);
    } else {
      problem = "unknown option " + arg;
      return false;
    }
    if (!taken) return false;
  }
  if (request.help || request.version) return true;
  problem = Mismatch(request);
  if (problem.empty() && request.hasPrefix) problem = WhyNotAPrefix(request.prefix);
  return problem.empty();
}

std::string PrefixFor(const CliRequest& request, const std::string& libraryPath) {
  return request.hasPrefix ? request.prefix : DeriveDefaultPrefix(DeriveLibraryBaseName(libraryPath));
}
