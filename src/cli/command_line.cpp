#include "command_line.h"

#include "messages.h"
#include "path_rules.h"

namespace {

// Takes the value of option `arg` into `value`; false when it came before.
bool TakeValue(const std::string& arg, const std::string& given, bool& has, std::string& value, std::string& problem) {
  // The flag, not the text, records that the option came, so an empty value still counts as given
  // and a second one is refused.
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

// The field a flag sets: null when `arg` is no flag.
bool* FlagField(CliRequest& request, const std::string& arg) {
  if (arg == "--help" || arg == "-h") return &request.help;
  if (arg == "--version") return &request.version;
  if (arg == "--undecorate") return &request.undecorate;
  if (arg == "--add-new") return &request.addNew;
  if (arg == "--retarget") return &request.retarget;
  if (arg == "--typed-only") return &request.typedOnly;
  if (arg == "--force") return &request.force;
  if (arg == "--from-code") return &request.fromCode;
  if (arg == "--c-names") return &request.cNames;
  return nullptr;
}

// Where an option of one value, given at most once, puts it; both null when
// `arg` is no such option.
struct ValueField {
  bool* given = nullptr;
  std::string* value = nullptr;
};

ValueField ValueFieldOf(CliRequest& request, const std::string& arg) {
  if (arg == "--only") return {&request.hasOnlyList, &request.onlyList};
  if (arg == "-o") return {&request.hasOutput, &request.output};
  if (arg == "-d") return {&request.hasFolder, &request.folder};
  if (arg == "--prefix") return {&request.hasPrefix, &request.prefix};
  if (arg == "--header") return {&request.hasHeader, &request.header};
  if (arg == "--windows-headers") return {&request.hasWindowsHeaders, &request.windowsHeaders};
  return {};
}

// Whether the option `arg` takes the argument after it as its value.
bool TakesValue(CliRequest& request, const std::string& arg) {
  return ValueFieldOf(request, arg).given != nullptr || arg == "-I" || arg == "-D" || arg == "--update" ||
         arg == "--check";
}

// Whether `arg` is no option: a library (or "-", read from standard input).
bool IsLibraryArgument(const std::string& arg) { return arg == "-" || arg.empty() || arg[0] != '-'; }

// Takes the option `arg` and its `value`; false with a message in `problem`
// when it came before. `hasDeclarationsFile`: --update or --check came before.
bool TakeValueOption(const std::string& arg, const std::string& value, CliRequest& request, bool& hasDeclarationsFile,
                     std::string& problem) {
  const ValueField field = ValueFieldOf(request, arg);
  if (field.given != nullptr) return TakeValue(arg, value, *field.given, *field.value, problem);
  if (arg == "-I" || arg == "-D") {
    (arg == "-I" ? request.includeFolders : request.definitions).push_back(value);
    return true;
  }
  request.mode = arg == "--update" ? CliMode::Update : CliMode::Check;
  ++request.modes;
  return TakeValue("--update or --check", value, hasDeclarationsFile, request.declarationsFile, problem);
}

// Takes the option `args[i]`, and its value after it when it takes one
// (moving `i` past that); false with a message in `problem` when the option
// is unknown, lacks its value or came before.
bool TakeOption(const std::vector<std::string>& args, std::size_t& i, CliRequest& request, bool& hasDeclarationsFile,
                std::string& problem) {
  const std::string& arg = args[i];
  if (bool* flag = FlagField(request, arg)) {
    *flag = true;
    return true;
  }
  if (arg == "--list") {
    request.mode = CliMode::List;
    ++request.modes;
    return true;
  }
  if (arg.size() > 2 && (arg.starts_with("-I") || arg.starts_with("-D"))) {
    // -IDIR and -DNAME, as compilers take them too.
    (arg[1] == 'I' ? request.includeFolders : request.definitions).push_back(arg.substr(2));
    return true;
  }
  if (!TakesValue(request, arg)) {
    problem = "unknown option " + arg;
    return false;
  }
  if (i + 1 >= args.size()) {
    problem = "option " + arg + " needs a value";
    return false;
  }
  return TakeValueOption(arg, args[++i], request, hasDeclarationsFile, problem);
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, CliRequest& request, std::string& problem) {
  bool optionsEnded = false;
  bool hasDeclarationsFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || IsLibraryArgument(arg)) {
      request.libraries.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (!TakeOption(args, i, request, hasDeclarationsFile, problem)) {
      return false;
    }
  }
  if (request.help || request.version) return true;
  problem = Mismatch(request);
  if (problem.empty() && request.hasPrefix) problem = WhyNotAPrefix(request.prefix);
  return problem.empty();
}

// An explicitly empty --prefix is kept as empty and does not fall back to the derived one.
std::string PrefixFor(const CliRequest& request, const std::string& libraryPath) {
  return request.hasPrefix ? request.prefix : DeriveDefaultPrefix(DeriveLibraryBaseName(libraryPath));
}
