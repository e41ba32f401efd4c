// Fixed identifiers of the main window's controls; they are also the native
// control identifiers.
#pragma once

enum ControlId : int {
  FunctionList = 0,
  NameLabel = 1,
  NameField = 2,
  InputsField = 3,
  InputsLabel = 4,
  SaveButton = 5,
  IntegerOption = 6,
  StringOption = 7,
  FloatOption = 8,
  ReturnFrame = 9,
  PrefixLabel = 10,
  PrefixField = 11,
};
