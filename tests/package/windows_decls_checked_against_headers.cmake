# Runs MAKER --check (package/make-windows-decls) with QUARV_DECLS on FOLDER,
# which holds each library's declarations against the wrapper header that
# made them, and fails unless it passes.
# Arguments (-D): MAKER, QUARV_DECLS, FOLDER; and BREAK to first copy FOLDER
# into WORKDIR with one fault (buffer_as_string, buffer_as_string_in_psapi,
# parameter_left_out, not_in_the_wrapper, not_made_by_the_table), to show the
# check finds it: then the check must fail, and what it says is printed for
# the test to match.
cmake_policy(VERSION 3.20)

if(DEFINED BREAK)
  file(REMOVE_RECURSE ${WORKDIR})
  file(COPY ${FOLDER}/ DESTINATION ${WORKDIR})
  set(FOLDER ${WORKDIR})
  # The file the fault goes into, the text it replaces and the text it puts
  # there.
  set(file user32.decls)
  if(BREAK STREQUAL "buffer_as_string")
    set(from "GetWindowTextA%(hWnd%,lpString%,nMaxCount%)")
    set(to "GetWindowTextA%(hWnd%,lpString$,nMaxCount%)")
  elseif(BREAK STREQUAL "buffer_as_string_in_psapi")
    # psapi.h declares these names only with its definition PSAPI_VERSION=1.
    set(file psapi.decls)
    set(from "GetModuleBaseNameA%(hProcess%,hModule%,lpBaseName%,nSize%)")
    set(to "GetModuleBaseNameA%(hProcess%,hModule%,lpBaseName$,nSize%)")
  elseif(BREAK STREQUAL "parameter_left_out")
    set(from "MessageBoxA%(hWnd%,lpText$,lpCaption$,uType%)")
    set(to "MessageBoxA%(hWnd%,lpText$,lpCaption$)")
  elseif(BREAK STREQUAL "not_in_the_wrapper")
    # An export of user32.dll that no mingw-w64 header declares.
    set(from ".lib \"USER32.dll\"\n")
    set(to ".lib \"USER32.dll\"\nAlignRects%(rect%,count%,primary%,flags%):\"AlignRects\"\n")
  elseif(BREAK STREQUAL "not_made_by_the_table")
    file(WRITE ${FOLDER}/stray.decls ".lib \"stray.dll\"\r\n")
  else()
    message(FATAL_ERROR "no fault ${BREAK}")
  endif()
  if(DEFINED from)
    # The files end their lines in CR LF, which the fault keeps: it is the
    # one change.
    file(READ ${FOLDER}/${file} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "${from}" "${to}" broken "${text}")
    if(broken STREQUAL text)
      message(FATAL_ERROR "${FOLDER}/${file}: no \"${from}\" to break")
    endif()
    string(REPLACE "\n" "\r\n" broken "${broken}")
    file(WRITE ${FOLDER}/${file} "${broken}")
  endif()
endif()

execute_process(COMMAND ${MAKER} --check ${QUARV_DECLS} ${FOLDER} RESULT_VARIABLE result OUTPUT_VARIABLE said
                ERROR_VARIABLE err)
if(NOT DEFINED BREAK)
  message("${said}")
  if(NOT result EQUAL 0)
    message("${err}")  # as it stands: an error's text would be wrapped
    message(FATAL_ERROR "${MAKER} --check ${FOLDER}: expected exit code 0, got ${result}")
  endif()
elseif(result EQUAL 0)
  # Without what the check said, so that the test's expression cannot match.
  message(FATAL_ERROR "${MAKER} --check passed ${FOLDER}, which has the fault ${BREAK}")
else()
  message("${err}")
endif()
