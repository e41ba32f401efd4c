# Runs the command-line tool once, as a build script would, and checks what it
# did. Arguments (-D): EXE, EMULATOR (may be empty), ARGS ('|'-separated),
# WORKDIR (made empty first), EXPECT_EXIT, and optionally EXPECT_STDOUT_FILE,
# EXPECT_STDERR_REGEX, OUTPUT_FILE with EXPECT_OUTPUT_FILE, NO_FILE.
#
# For saves that cannot be written:
#   OLD_FILE=NAME        NAME holds "old content" before the run
#   OLD_CONTENT_FILE=PATH
#                        ... or PATH's bytes instead (a declarations file to
#                        update)
#   OLD_COPY_OF=PATH     ... or a copy of the file PATH (a library, say)
#   OLD_FOLDER=NAME      NAME is a folder holding inside.txt before the run
#   READ_ONLY=1          OLD_FILE is read-only (mode 0444, which is also how
#                        Wine shows the read-only attribute); run by root, the
#                        tool runs as the unprivileged user nobody, since root
#                        may write any file (Wine run by root writes it too)
#   HOLDER=EXE HOLD=ACCESS|SHARE
#                        another program (tests/support/file_holder.cpp)
#                        holds OLD_FILE open so while the tool runs
#   FILE_SIZE_LIMIT=N    the tool runs with a file size limit of N blocks of
#                        512 bytes, standing in for a disk that fills up
#   XFSZ_AS_IS=1         ... and the signal for a write past it left as it is
#                        (ending the process), for the tool to ignore itself
#   FAILED_PATH=PATH     standard error is one line: "quarv-decls: cannot
#                        write PATH: " and the system's reason
#   LIBRARY_COPY=NAME|SOURCE
#                        WORKDIR/NAME is a copy of the library SOURCE before
#                        the run, and is byte for byte that afterwards
#   LINK=NAME|TARGET     WORKDIR/NAME is a symbolic link to TARGET
#   REFUSED=PATH|WHY     standard error is the one line "quarv-decls: not
#                        written: PATH " and WHY's text: "library" (is the
#                        library being read) or "other" (is another
#                        program's library); OLD_FILE keeps OLD_COPY_OF's
#                        bytes
#   ONLY_FILES=A|B       at the end WORKDIR holds these and nothing else: no
#                        temporary file is left behind
#   THEN_ARGS, THEN_OUTPUT_FILE, THEN_EXPECT_FILE
#                        a second run right after: it exits 0 and writes
#                        THEN_OUTPUT_FILE with exactly THEN_EXPECT_FILE's bytes
#
# For runs that meet on one file:
#   RUNS_AT_ONCE=N       N runs start together, @RUN@ in ARGS their number
#                        (1 to N); each must exit EXPECT_EXIT
#   ONE_REPORT_FILE=PATH exactly one run says anything on standard error, and
#                        says PATH's text, and OUTPUT_FILE holds exactly
#                        EXPECT_OUTPUT_FILE's bytes, each with @RUN@ that
#                        run's number
cmake_policy(VERSION 3.20)  # a quoted text is a text, never a variable's name
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
string(REPLACE "|" ";" arg_list "${ARGS}")
set(old_content "old content\n")
if(DEFINED OLD_CONTENT_FILE)
  file(READ ${OLD_CONTENT_FILE} old_content)
endif()
set(failures "")

execute_process(COMMAND id -u OUTPUT_VARIABLE user_id OUTPUT_STRIP_TRAILING_WHITESPACE)
if(DEFINED OLD_COPY_OF)
  file(COPY_FILE ${OLD_COPY_OF} ${WORKDIR}/${OLD_FILE})
elseif(DEFINED OLD_FILE)
  file(WRITE ${WORKDIR}/${OLD_FILE} "${old_content}")
  if(READ_ONLY)
    file(CHMOD ${WORKDIR}/${OLD_FILE} PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
  endif()
endif()
if(DEFINED OLD_FOLDER)
  file(WRITE ${WORKDIR}/${OLD_FOLDER}/inside.txt "kept")
endif()
if(DEFINED LIBRARY_COPY)
  string(REPLACE "|" ";" library_copy "${LIBRARY_COPY}")
  list(GET library_copy 0 library_name)
  list(GET library_copy 1 library_source)
  file(COPY_FILE ${library_source} ${WORKDIR}/${library_name})
endif()
if(DEFINED LINK)
  string(REPLACE "|" ";" link "${LINK}")
  list(GET link 0 link_name)
  list(GET link 1 link_target)
  file(CREATE_LINK ${link_target} ${WORKDIR}/${link_name} SYMBOLIC)
endif()

set(command ${EMULATOR})
if(DEFINED HOLD)
  # The holder starts the tool itself, by its Windows name: under Wine a
  # Unix path is on drive Z:.
  string(REPLACE "|" ";" hold "${HOLD}")
  set(windows_exe "${EXE}")
  if(windows_exe MATCHES "^/")
    set(windows_exe "Z:${windows_exe}")
  endif()
  string(REPLACE "/" "\\" windows_exe "${windows_exe}")
  list(APPEND command ${HOLDER} ${OLD_FILE} ${hold} -- ${windows_exe} ${arg_list})
else()
  list(APPEND command ${EXE} ${arg_list})
endif()
if(DEFINED FILE_SIZE_LIMIT)
  # A limit in blocks of 512 bytes, passed on across exec, with the signal
  # for a write past it ignored, so that such a write fails with EFBIG.
  if(EMULATOR)
    # Wine's server must not share the limit: it keeps the prefix's files and
    # ends when a write of its own fails. A persistent one started here, with
    # no limit, serves the run (one already running stays as it is).
    get_filename_component(wine_dir ${EMULATOR} DIRECTORY)
    find_program(wineserver NAMES wineserver HINTS ${wine_dir})
    # Its output goes nowhere: a server left holding this script's pipes
    # would keep the script waiting.
    execute_process(COMMAND sh -c "\"$1\" -p </dev/null >/dev/null 2>&1" sh ${wineserver})
  endif()
  if(XFSZ_AS_IS)
    set(command sh -c "ulimit -f \"$0\" && exec \"$@\"" ${FILE_SIZE_LIMIT} ${command})
  else()
    set(command sh ${CMAKE_CURRENT_LIST_DIR}/../support/under_file_size_limit.sh ${FILE_SIZE_LIMIT} ${command})
  endif()
endif()
if(READ_ONLY AND user_id STREQUAL "0")
  # The user nobody keeps the right to read and search every folder, so the
  # build tree may lie anywhere; writing is what it may not do.
  set(as_nobody setpriv --reuid=65534 --regid=65534 --clear-groups
                --inh-caps=+dac_read_search --ambient-caps=+dac_read_search)
  if(EMULATOR)
    # Wine runs only in a prefix of the user's own: nobody gets one beside
    # the case's folder.
    set(prefix ${WORKDIR}-nobody-wine)
    file(MAKE_DIRECTORY ${prefix})
    execute_process(COMMAND chown 65534:65534 ${prefix})
    list(APPEND as_nobody env HOME=${prefix} WINEPREFIX=${prefix})
    # Making it is Wine's own business and talks on standard error.
    execute_process(COMMAND ${as_nobody} ${EMULATOR} wineboot -i OUTPUT_QUIET ERROR_QUIET)
  endif()
  set(command ${as_nobody} ${command})
endif()

if(DEFINED RUNS_AT_ONCE)
  # The commands of one execute_process all start at once (as a pipeline,
  # each one's output the next one's input, which quarv-decls does not read);
  # each one's standard error goes to a file of its own, outside WORKDIR.
  set(reports ${WORKDIR}-reports)
  file(REMOVE_RECURSE ${reports})
  file(MAKE_DIRECTORY ${reports})
  set(runs "")
  foreach(run RANGE 1 ${RUNS_AT_ONCE})
    string(REPLACE "@RUN@" "${run}" run_command "${command}")
    list(APPEND runs COMMAND sh -c "exec \"\$@\" 2>\"\$0\"" ${reports}/${run}.txt ${run_command})
  endforeach()
  execute_process(${runs} WORKING_DIRECTORY ${WORKDIR} RESULTS_VARIABLE exit_codes OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(exit_code "${EXPECT_EXIT}")
  set(reporting "")
  foreach(run RANGE 1 ${RUNS_AT_ONCE})
    list(POP_FRONT exit_codes run_exit)
    file(READ ${reports}/${run}.txt report)  # which reads CR LF, as the Windows C runtime writes it, as LF
    if(NOT "${run_exit}" STREQUAL "${EXPECT_EXIT}")
      string(APPEND failures "run ${run}: exit code: expected ${EXPECT_EXIT}, got ${run_exit} ([${report}])\n")
    endif()
    if(NOT report STREQUAL "")
      list(APPEND reporting ${run})
      set(report_${run} "${report}")
    endif()
  endforeach()
  list(LENGTH reporting reporting_count)
  if(DEFINED ONE_REPORT_FILE AND NOT reporting_count EQUAL 1)
    string(APPEND failures "expected one run to report, got ${reporting_count}: runs [${reporting}]\n")
    foreach(run IN LISTS reporting)
      string(APPEND failures "run ${run} said [${report_${run}}]\n")
    endforeach()
  elseif(DEFINED ONE_REPORT_FILE)
    file(READ ${ONE_REPORT_FILE} expected)
    string(REPLACE "@RUN@" "${reporting}" expected "${expected}")
    if(NOT report_${reporting} STREQUAL expected)
      string(APPEND failures "run ${reporting}: standard error: expected [${expected}], got [${report_${reporting}}]\n")
    endif()
    # The file that run left, which every later run found up to date; as
    # bytes, since a text read takes the CRs out. "@RUN@" is 40 52 55 4e 40.
    file(READ ${EXPECT_OUTPUT_FILE} expected HEX)
    file(READ ${WORKDIR}/${OUTPUT_FILE} got HEX)
    string(REGEX REPLACE "(..)" "\\1 " expected "${expected}")
    string(REGEX REPLACE "(..)" "\\1 " got "${got}")
    string(REPLACE "40 52 55 4e 40 " "3${reporting} " expected "${expected}")
    if(NOT got STREQUAL expected)
      string(APPEND failures "${OUTPUT_FILE}: expected bytes ${expected}, got ${got}\n")
    endif()
  endif()
else()
  execute_process(COMMAND ${command}
                  WORKING_DIRECTORY ${WORKDIR}
                  RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()

if(NOT "${exit_code}" STREQUAL "${EXPECT_EXIT}")
  string(APPEND failures "exit code: expected ${EXPECT_EXIT}, got ${exit_code} (standard error [${err}])\n")
endif()
if(DEFINED EXPECT_STDOUT_FILE)
  file(READ ${EXPECT_STDOUT_FILE} expected)
  if(NOT out STREQUAL expected)
    string(APPEND failures "standard output: expected [${expected}], got [${out}]\n")
  endif()
endif()
if(DEFINED EXPECT_STDERR_REGEX AND NOT err MATCHES "${EXPECT_STDERR_REGEX}")
  string(APPEND failures "standard error: expected to match [${EXPECT_STDERR_REGEX}], got [${err}]\n")
endif()
if(DEFINED FAILED_PATH)
  set(start "quarv-decls: cannot write ${FAILED_PATH}: ")
  string(LENGTH "${start}" start_length)
  string(LENGTH "${err}" err_length)
  string(FIND "${err}" "\n" first_line_end)
  math(EXPR last "${err_length} - 1")
  math(EXPR shortest "${start_length} + 2")  # at least one byte of reason
  string(SUBSTRING "${err}" 0 ${start_length} got_start)
  if(NOT got_start STREQUAL start OR NOT first_line_end EQUAL last OR err_length LESS shortest)
    string(APPEND failures "standard error: expected one line [${start}REASON], got [${err}]\n")
  endif()
  if(DEFINED OLD_FILE)
    file(READ ${WORKDIR}/${OLD_FILE} kept)
    if(NOT kept STREQUAL old_content)
      string(APPEND failures "${OLD_FILE}: the old content is lost, it holds [${kept}]\n")
    endif()
  endif()
  if(DEFINED OLD_FOLDER)
    file(READ ${WORKDIR}/${OLD_FOLDER}/inside.txt kept)
    if(NOT IS_DIRECTORY ${WORKDIR}/${OLD_FOLDER} OR NOT kept STREQUAL "kept")
      string(APPEND failures "${OLD_FOLDER}: the folder or its file changed\n")
    endif()
  endif()
endif()
# Appends FAILURE to `failures` unless PATH holds exactly EXPECTED_PATH's bytes.
function(expect_same_bytes path expected_path failure)
  file(READ ${path} got HEX)
  file(READ ${expected_path} expected HEX)
  if(NOT got STREQUAL expected)
    string(APPEND failures "${failure}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

if(DEFINED REFUSED)
  string(REPLACE "|" ";" refused "${REFUSED}")
  list(GET refused 0 refused_path)
  list(GET refused 1 refused_why)
  if(refused_why STREQUAL "library")
    set(expected "quarv-decls: not written: ${refused_path} is the library being read\n")
  else()
    string(CONCAT expected "quarv-decls: not written: ${refused_path} is not a declarations file "
                  "(it starts with \"MZ\", as programs and libraries do)\n")
  endif()
  if(NOT err STREQUAL expected)
    string(APPEND failures "standard error: expected [${expected}], got [${err}]\n")
  endif()
  if(DEFINED OLD_FILE)
    expect_same_bytes(${WORKDIR}/${OLD_FILE} ${OLD_COPY_OF} "${OLD_FILE}: the old content is lost")
  endif()
endif()
if(DEFINED LIBRARY_COPY)
  expect_same_bytes(${WORKDIR}/${library_name} ${library_source} "${library_name}: the library changed")
endif()
# Appends to `failures` unless WORKDIR/NAME holds exactly EXPECTED_FILE's bytes.
function(expect_written_file what name expected_file)
  if(NOT EXISTS ${WORKDIR}/${name})
    string(APPEND failures "${what}wrote no file ${name}\n")
  else()
    file(READ ${WORKDIR}/${name} got HEX)
    file(READ ${expected_file} expected HEX)
    if(NOT got STREQUAL expected)
      string(APPEND failures "${what}${name}: expected bytes ${expected}, got ${got}\n")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

if(DEFINED OUTPUT_FILE AND NOT DEFINED RUNS_AT_ONCE)  # those runs' file is compared above
  expect_written_file("" ${OUTPUT_FILE} ${EXPECT_OUTPUT_FILE})
endif()
if(DEFINED NO_FILE AND EXISTS ${WORKDIR}/${NO_FILE})
  string(APPEND failures "${NO_FILE} exists but should not\n")
endif()

if(DEFINED THEN_ARGS)
  string(REPLACE "|" ";" then_list "${THEN_ARGS}")
  execute_process(COMMAND ${EMULATOR} ${EXE} ${then_list}
                  WORKING_DIRECTORY ${WORKDIR}
                  RESULT_VARIABLE then_exit OUTPUT_VARIABLE then_out ERROR_VARIABLE then_err)
  if(NOT then_exit STREQUAL "0")
    string(APPEND failures "the run after: exit code ${then_exit}, standard error [${then_err}]\n")
  else()
    expect_written_file("the run after: " ${THEN_OUTPUT_FILE} ${THEN_EXPECT_FILE})
  endif()
endif()

if(DEFINED ONLY_FILES)
  string(REPLACE "|" ";" expected_files "${ONLY_FILES}")
  list(SORT expected_files)
  file(GLOB left_files RELATIVE ${WORKDIR} LIST_DIRECTORIES true ${WORKDIR}/*)
  list(SORT left_files)
  if(NOT left_files STREQUAL expected_files)
    string(APPEND failures "the folder holds [${left_files}], expected [${expected_files}]\n")
  endif()
endif()

# A read-only file left behind could not be removed by the next run.
if(DEFINED OLD_FILE AND EXISTS ${WORKDIR}/${OLD_FILE})
  file(CHMOD ${WORKDIR}/${OLD_FILE} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
if(failures)
  message(FATAL_ERROR "quarv-decls ${ARGS}:\n${failures}")
endif()
