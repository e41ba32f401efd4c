// From C prototypes to declarations, and exports to the header's functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prototype_typing.h"

namespace {

// The spelling matters only in reasons and notes, so tests that look at slots and suffixes can
// leave it at "T".
CType Type(CTypeKind kind, std::uint64_t size, const char* spelling = "T") { return CType{kind, size, spelling}; }
const CType Int = Type(CTypeKind::Other, 4, "int");
// One byte long, to show that a parameter smaller than a slot still takes a whole one.
const CType Char = Type(CTypeKind::Other, 1, "char");
const CType Text = Type(CTypeKind::CharString, 4, "const char *");
const CType Buffer = Type(CTypeKind::CharBuffer, 4, "LPSTR");
const CType Float = Type(CTypeKind::Float, 4, "float");
const CType Double = Type(CTypeKind::Double, 8, "double");
// Has the same kind as double but 12 bytes, so it must come out as three slots: the count follows
// from the size and not from the kind.
const CType LongDouble = Type(CTypeKind::Double, 12, "long double");
const CType Int64 = Type(CTypeKind::Int64, 8, "long long");
const CType Wide = Type(CTypeKind::WideString, 4, "LPCWSTR");
const CType VaList = Type(CTypeKind::VaList, 4, "va_list");
const CType Void = Type(CTypeKind::Void, 0, "void");

// Each prototype is named F unless a test renames it, so several added to one HeaderFunctions
// count as declarations of the same function. The other fields keep the defaults of CPrototype,
// and with those a prototype can be typed.
CPrototype Prototype(CType result, std::vector<CParameter> parameters) {
  CPrototype prototype;
  prototype.name = std::string(1, 'F');  // not = "F": GCC 12 takes that for an overlapping copy
  prototype.result = result;
  prototype.parameters = std::move(parameters);
  return prototype;
}

}  // namespace

// A parameter takes its size divided by 4, rounded up, in slots: 6 bytes give two slots and count
// as 8. One slot keeps the parameter's name, while more get _1, _2 and so on, each with %. So #
// goes to a parameter only if it is a 4-byte float, but to a return of any floating type. A
// returned char pointer is $ whether const or not, since its text is copied.
TEST(PrototypeTyping, GivesEachParameterItsSlotsAndSuffix) {
  struct Case {
    const char* what;
    CPrototype prototype;
    std::string returnSuffix, parameters;
    // The sum of the parameters' slots in bytes. The return adds nothing to it, whatever its size.
    std::uint32_t stackBytes;
  } cases[] = {
      {"no parameters", Prototype(Int, {}), "%", "", 0},
      {"const char string", Prototype(Int, {{"s", Text}}), "%", "s$", 4},
      {"a buffer of char is an address", Prototype(Int, {{"b", Buffer}}), "%", "b%", 4},
      {"float", Prototype(Int, {{"f", Float}}), "%", "f#", 4},
      {"a char takes a whole slot", Prototype(Int, {{"c", Char}}), "%", "c%", 4},
      {"wide string", Prototype(Int, {{"w", Wide}}), "%", "w%", 4},
      {"va_list", Prototype(Int, {{"ap", VaList}}), "%", "ap%", 4},
      {"a struct of 4 bytes", Prototype(Int, {{"p", Type(CTypeKind::StructOrUnion, 4)}}), "%", "p%", 4},
      {"double", Prototype(Int, {{"d", Double}}), "%", "d_1%,d_2%", 8},
      {"long double", Prototype(Int, {{"x", LongDouble}}), "%", "x_1%,x_2%,x_3%", 12},
      {"64-bit integer", Prototype(Int, {{"n", Int64}}), "%", "n_1%,n_2%", 8},
      {"a struct of 6 bytes is rounded up", Prototype(Int, {{"s", Type(CTypeKind::StructOrUnion, 6)}}), "%",
       "s_1%,s_2%", 8},
      {"void return", Prototype(Void, {}), "%", "", 0},
      {"float return", Prototype(Float, {}), "#", "", 0},
      {"double return", Prototype(Double, {}), "#", "", 0},
      {"long double return", Prototype(LongDouble, {}), "#", "", 0},
      {"string return", Prototype(Text, {}), "$", "", 0},
      {"the text of a char pointer not const is copied too", Prototype(Buffer, {}), "$", "", 0},
      {"va_list return", Prototype(VaList, {}), "%", "", 0},
      {"64-bit return", Prototype(Int64, {}), "%", "", 0},
      {"wide string return", Prototype(Wide, {}), "%", "", 0},
  };
  for (const Case& c : cases) {
    const TypedDeclaration declaration = TypePrototype(c.prototype);
    // The fields compared below mean something only for a typed declaration, so the test stops
    // here and shows the reason if there is none.
    ASSERT_TRUE(declaration.typed) << c.what << ": " << declaration.reason;
    EXPECT_EQ(declaration.returnSuffix, c.returnSuffix) << c.what;
    EXPECT_EQ(declaration.parameterList, c.parameters) << c.what;
    EXPECT_EQ(declaration.stackBytes, c.stackBytes) << c.what;
  }
}

// A header's name is used without its leading underscores, if what is left is a valid name, is not
// of the form ArgN, and is still free in any letter case. Otherwise the parameter is named Arg and
// its position, counted in parameters: after d_1%,d_2% the second parameter is Arg2, not Arg3. If
// one slot's name is taken, the whole parameter is renamed, so x beside an earlier x_2 becomes
// Arg2_1%,Arg2_2%.
TEST(PrototypeTyping, NamesParametersOnlyWithNamesOfTheirOwnThatAreFree) {
  struct Case {
    const char* what;
    std::vector<CParameter> parameters;
    std::string expected;
  } cases[] = {
      {"the header's names", {{"hWnd", Int}, {"lpText", Text}}, "hWnd%,lpText$"},
      {"leading underscores go", {{"__value", Int}, {"_x1", Int}}, "value%,x1%"},
      {"no name, or only underscores", {{"", Int}, {"__", Int}}, "Arg1%,Arg2%"},
      {"not a letter first, or a byte no name has", {{"9lives", Int}, {"caf\xC3\xA9", Int}}, "Arg1%,Arg2%"},
      {"the shape of the names given, in any case",
       {{"Arg2", Int}, {"arg7", Int}, {"Argument", Int}},
       "Arg1%,Arg2%,Argument%"},
      {"a name used earlier, letters in any case", {{"same", Int}, {"SAME", Int}, {"_same", Int}}, "same%,Arg2%,Arg3%"},
      {"a given name taken by a later header name", {{"", Int}, {"Arg1", Int}}, "Arg1%,Arg2%"},
      {"slot names count as given", {{"d", Double}, {"d_1", Int}}, "d_1%,d_2%,Arg2%"},
      {"slots whose names are taken", {{"x_2", Int}, {"x", Double}}, "x_2%,Arg2_1%,Arg2_2%"},
      {"slots of a parameter without a name", {{"", Int64}}, "Arg1_1%,Arg1_2%"},
  };
  for (const Case& c : cases) {
    const TypedDeclaration declaration = TypePrototype(Prototype(Int, c.parameters));
    EXPECT_EQ(declaration.parameterList, c.expected) << c.what;
  }
  CPrototype throughTypedef = Prototype(Int, {{"left", Int}, {"right", Int}});
  // The names then belong to the typedef and not to this function, so they are passed over even
  // though both are valid and free.
  throughTypedef.ownParameterNames = false;
  EXPECT_EQ(TypePrototype(throughTypedef).parameterList, "Arg1%,Arg2%") << "declared through a function typedef";
}

// In these cases there is no typed declaration, only a reason. A struct return is refused even at
// 4 bytes, where it would fit a slot, and the complex number is refused for its size. A 64-bit
// integer return is not among them: it is typed, with a note.
TEST(PrototypeTyping, KeepsTheDefaultWhereTheDeclarationCannotSayIt) {
  CPrototype noPrototype = Prototype(Int, {});
  noPrototype.hasPrototype = false;
  CPrototype invalid = Prototype(Int, {{"a", Int}});
  invalid.invalid = true;
  CPrototype fastcall = Prototype(Int, {{"a", Int}});
  fastcall.convention = CallingConvention::Other;
  fastcall.conventionName = "fastcall";
  struct Case {
    const char* what;
    CPrototype prototype;
    std::string reason;
  } cases[] = {
      {"no prototype", noPrototype, "it is declared without a prototype"},
      {"invalid", invalid, "its declaration is invalid"},
      {"fastcall", fastcall, "its calling convention is fastcall, neither cdecl nor stdcall"},
      {"returns a struct", Prototype(Type(CTypeKind::StructOrUnion, 4, "POINT"), {}),
       "it returns a struct or union by value (POINT)"},
      {"returns a large struct", Prototype(Type(CTypeKind::StructOrUnion, 16, "RECT"), {}),
       "it returns a struct or union by value (RECT)"},
      {"returns a complex number", Prototype(Type(CTypeKind::Other, 16, "_Complex double"), {}),
       "it returns a type of more than 4 bytes (_Complex double)"},
      {"a parameter of unknown size", Prototype(Int, {{"s", Type(CTypeKind::UnknownSize, 0, "struct S")}}),
       "the size of its parameter s (struct S) is not known"},
  };
  for (const Case& c : cases) {
    const TypedDeclaration declaration = TypePrototype(c.prototype);
    EXPECT_FALSE(declaration.typed) << c.what;
    EXPECT_EQ(declaration.reason, c.reason) << c.what;
  }
}

// The notes follow a fixed order: the parameters as declared, then the further arguments, then the
// return. The int parameter adds none, as % says all there is to say about it.
TEST(PrototypeTyping, TellsWhatTheDeclarationSaysLessExactly) {
  CPrototype prototype = Prototype(Int64, {{"b", Buffer}, {"w", Wide}, {"ap", VaList}, {"d", Double}, {"i", Int}});
  prototype.variadic = true;
  const std::vector<std::string> expected = {
      "parameter b (LPSTR) is a buffer the function may write into, declared as b%",
      "parameter w (LPCWSTR) is a wide string, declared as w%",
      "parameter ap (va_list) is a va_list, declared as ap%",
      "parameter d (double) takes 8 bytes, declared as d_1%,d_2%",
      "it takes further arguments (...), which are not declared",
      "it returns a 64-bit integer (long long), of which only the low half comes back",
  };
  EXPECT_EQ(TypePrototype(prototype).notes, expected);
  // A plain integer and a const string are declared exactly, so they leave no notes.
  EXPECT_TRUE(TypePrototype(Prototype(Int, {{"i", Int}, {"s", Text}})).notes.empty());
}

// All three declarations share the name F. The first has no prototype, so the second takes its
// place; the third finds a usable one already there and is dropped.
TEST(PrototypeTyping, CountsTheFirstValidPrototypeOfAName) {
  HeaderFunctions functions;
  CPrototype first = Prototype(Int, {});
  first.hasPrototype = false;
  CPrototype second = Prototype(Int, {{"second", Int}});
  CPrototype third = Prototype(Int, {{"third", Int}});
  AddHeaderFunction(functions, first);
  AddHeaderFunction(functions, second);
  AddHeaderFunction(functions, third);
  ASSERT_EQ(functions.prototypes.size(), 1u);
  // The parameter's name tells which of the declarations was kept.
  EXPECT_EQ(TypeExport("F", functions).declaration.parameterList, "second%");
}

// The name is tried as it stands first, and only then without its decoration. The number after the
// @ must then equal the bytes of the parameters: Two takes 2 x 4 = 8, so _Two@8 is typed and
// _Two@12 keeps its default. "Two@" has no number and so no decoration to take off, and letter
// case counts.
TEST(PrototypeTyping, MatchesAnExportByItsNameOrItsUndecoratedOne) {
  HeaderFunctions functions;
  CPrototype two = Prototype(Int, {{"a", Int}, {"b", Int}});
  two.name = "Two";
  AddHeaderFunction(functions, two);
  // Its one parameter takes 4 bytes, not 8. The export is typed all the same, because a name that
  // matches as it stands has no decoration to compare.
  CPrototype own = Prototype(Int, {{"own", Int}});
  own.name = "Own@8";  // no C name holds '@'; here it shows which one is matched first
  AddHeaderFunction(functions, own);
  struct Case {
    const char* exportName;
    HeaderMatch match;
    std::string parameters, reason;
  } cases[] = {
      {"Two", HeaderMatch::Typed, "a%,b%", ""},
      {"_Two@8", HeaderMatch::Typed, "a%,b%", ""},
      {"Two@8", HeaderMatch::Typed, "a%,b%", ""},
      {"@Two@8", HeaderMatch::Typed, "a%,b%", ""},
      {"_Two@12", HeaderMatch::Kept, "", "its decoration @12 differs from the 8 bytes of its parameters"},
      {"@Two@4", HeaderMatch::Kept, "", "its decoration @4 differs from the 8 bytes of its parameters"},
      {"Own@8", HeaderMatch::Typed, "own%", ""},
      {"two", HeaderMatch::NotDeclared, "", ""},
      {"Two@", HeaderMatch::NotDeclared, "", ""},
      {"Three", HeaderMatch::NotDeclared, "", ""},
  };
  for (const Case& c : cases) {
    const ExportTyping typing = TypeExport(c.exportName, functions);
    EXPECT_EQ(typing.match, c.match) << c.exportName;
    // A parameter list is expected only of a typed export, and a reason only of one that keeps its
    // default. For a name that is not declared, the kind of match is the whole answer.
    if (c.match == HeaderMatch::Typed) {
      EXPECT_EQ(typing.declaration.parameterList, c.parameters) << c.exportName;
    }
    if (c.match == HeaderMatch::Kept) {
      EXPECT_EQ(typing.declaration.reason, c.reason) << c.exportName;
    }
  }
}

// A variable is looked for only when no function matches, by its own name or by the export's name
// with _imp__ before it: _iob gives _imp___iob. Decoration is not taken off for variables, so
// _Count@4 does not find Count.
TEST(PrototypeTyping, AVariableIsMatchedByItsNameOrTheImportItIsReadThrough) {
  HeaderFunctions functions;
  CPrototype function = Prototype(Int, {{"a", Int}});
  function.name = "Both";
  AddHeaderFunction(functions, function);
  AddHeaderVariable(functions, CVariable{"Both", "int"});
  AddHeaderVariable(functions, CVariable{"Count", "int"});
  AddHeaderVariable(functions, CVariable{"_imp___iob", "FILE (*)[]"});
  struct Case {
    const char* exportName;
    HeaderMatch match;
    // Compared only for exports that match a variable. In other cases the text just says why the
    // case is there.
    std::string variable;
  } cases[] = {
      {"Count", HeaderMatch::Variable, "Count"},
      {"_iob", HeaderMatch::Variable, "_imp___iob"},
      {"_imp___iob", HeaderMatch::Variable, "_imp___iob"},
      {"Both", HeaderMatch::Typed, "a function of the name counts first"},
      {"count", HeaderMatch::NotDeclared, ""},
      {"_Count@4", HeaderMatch::NotDeclared, "a variable is never decorated"},
  };
  for (const Case& c : cases) {
    const ExportTyping typing = TypeExport(c.exportName, functions);
    EXPECT_EQ(typing.match, c.match) << c.exportName;
    if (c.match == HeaderMatch::Variable) {
      // For a variable, functionName holds the name the header declares, so _iob reports
      // _imp___iob and not the export's own name.
      EXPECT_EQ(typing.functionName, c.variable) << c.exportName;
    }
  }
}
