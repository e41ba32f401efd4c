/*
 * Builds the results of a finished write and a failed one, both leaving refusal at None.
 */
#include "whole_file_writer.h"

#include "system_error_text.h"

FileWriteResult FileWriteSuccess() {
  FileWriteResult result;
  result.written = true;
  return result;
}

FileWriteResult FileWriteFailure(int systemError) {
  FileWriteResult result;
  result.systemError = systemError;
  result.reason = SystemErrorText(systemError);
  return result;
}
