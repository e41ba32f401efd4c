# Fails unless every declarations file in FOLDER (BASE.decls) is one a user
# can take as it is: quarv-decls.exe --check passes it against mingw-w64's
# import library for it (MINGW_LIBRARIES/libBASE.a), which lists what
# Windows exports, every function that the import library, read with NM,
# names as stdcall, _Name@N,
# takes N bytes of parameters as declared (4 per parameter), and no name is
# declared twice across the folder, in any case.
# Arguments (-D): FOLDER, EXE, EMULATOR, MINGW_LIBRARIES, NM,
# WORKDIR; and BREAK to first copy FOLDER into WORKDIR with one fault
# (stack_size, twice_in_folder, not_exported), to show the check finds it.
cmake_policy(VERSION 3.20)
file(GLOB files RELATIVE ${FOLDER} ${FOLDER}/*.decls)
if(NOT files)
  message(FATAL_ERROR "${FOLDER}: no declarations files")
endif()
list(SORT files)

if(DEFINED BREAK)
  set(files kernel32.decls user32.decls)  # what each fault needs
  file(REMOVE_RECURSE ${WORKDIR})
  file(COPY ${FOLDER}/ DESTINATION ${WORKDIR})
  set(FOLDER ${WORKDIR})
  file(READ ${FOLDER}/user32.decls text)
  if(BREAK STREQUAL "stack_size")
    string(REPLACE "MessageBoxA%(hWnd%,lpText$,lpCaption$,uType%)" "MessageBoxA%(hWnd%,lpText$,lpCaption$)" text
                   "${text}")
  elseif(BREAK STREQUAL "twice_in_folder")
    string(REPLACE "GetCursorPos%(" "GETTICKCOUNT%(" text "${text}")
  elseif(BREAK STREQUAL "not_exported")
    string(REPLACE "GetCursorPos%(lpPoint%):\"GetCursorPos\"" "GetCursorPos%(lpPoint%):\"GetCursorPosition\"" text
                   "${text}")
  endif()
  file(WRITE ${FOLDER}/user32.decls "${text}")
endif()

set(failures "")
set(declared_names "")
foreach(file IN LISTS files)
  file(STRINGS ${FOLDER}/${file} lines)
  list(GET lines 0 header)
  if(NOT header MATCHES "^\\.lib \"([^\"]+)\"")
    string(APPEND failures "${file}: expected a header line .lib \"LIBRARY\" first, got \"${header}\"\n")
    continue()
  endif()
  string(REGEX REPLACE "\\.decls$" "" base "${file}")

  # Run where the file is, so that Wine is given the file by its own name and
  # the import library by a Windows path on the drive that is the Unix root.
  execute_process(COMMAND ${EMULATOR} ${EXE} --check ${file} Z:${MINGW_LIBRARIES}/lib${base}.a
                  WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(APPEND failures "${file}: quarv-decls.exe --check against lib${base}.a: expected exit code 0, "
                           "got ${result}:\n${err}")
  endif()

  execute_process(COMMAND ${NM} ${MINGW_LIBRARIES}/lib${base}.a RESULT_VARIABLE result OUTPUT_VARIABLE symbols
                  ERROR_QUIET)
  if(NOT result EQUAL 0)
    string(APPEND failures "${file}: ${NM} lib${base}.a: exit code ${result}\n")
    continue()
  endif()
  string(REGEX MATCHALL " I __imp__[A-Za-z0-9_]+@[0-9]+" imports "${symbols}")
  foreach(import IN LISTS imports)
    string(REGEX MATCH "__imp__([A-Za-z0-9_]+)@([0-9]+)" import "${import}")
    set("stack_${CMAKE_MATCH_1}" ${CMAKE_MATCH_2})
  endforeach()

  set(checked 0)
  set(declarations 0)
  list(REMOVE_AT lines 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "\r$" "" line "${line}")
    if(NOT line MATCHES "^([^%$#(]+)[%$#]\\(([^)]*)\\):\"([^\"]+)\"$")
      string(APPEND failures "${file}: not a declaration: \"${line}\"\n")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(parameters "${CMAKE_MATCH_2}")
    set(export ${CMAKE_MATCH_3})
    math(EXPR declarations "${declarations} + 1")
    string(TOLOWER "${name}" lower)
    if(DEFINED "declared_${lower}")
      string(APPEND failures "${file}: ${name} is declared in ${declared_${lower}} already\n")
    endif()
    set("declared_${lower}" ${file})
    if(NOT DEFINED "stack_${export}")
      continue()  # not stdcall: no size to compare
    endif()
    math(EXPR checked "${checked} + 1")
    set(bytes 0)
    if(NOT parameters STREQUAL "")
      string(REGEX REPLACE "[^,]" "" commas "${parameters}")
      string(LENGTH "${commas}" bytes)
      math(EXPR bytes "(${bytes} + 1) * 4")
    endif()
    if(NOT bytes EQUAL "${stack_${export}}")
      string(APPEND failures "${file}: ${line}: takes ${bytes} bytes, but lib${base}.a names _${export}@${stack_${export}}\n")
    endif()
  endforeach()
  foreach(import IN LISTS imports)
    string(REGEX MATCH "__imp__([A-Za-z0-9_]+)@" import "${import}")
    unset("stack_${CMAKE_MATCH_1}")
  endforeach()
  if(checked EQUAL 0)
    string(APPEND failures "${file}: none of its ${declarations} declarations is a stdcall function of lib${base}.a\n")
  endif()
  message(STATUS "${file}: ${declarations} declarations, ${checked} of them against lib${base}.a's @N")
endforeach()

if(failures)
  message("${failures}")  # as they stand: an error's text would be wrapped
  message(FATAL_ERROR "${FOLDER}: the declarations above fail")
endif()
