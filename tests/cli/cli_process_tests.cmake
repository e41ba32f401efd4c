# The real quarv-decls executable, run as its own process (under Wine in the
# cross build) on the sample library that the build makes.

if(NOT TARGET sample_library)
  return()
endif()

set(cli_fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures)
set(sample_copy ${QUARV_SAMPLE_DIR}/MyLib.dll)

# name | exit | args | extra -D settings
function(quarv_cli_case name expect_exit args)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/cli-cases/${name})
  set(defines "")
  foreach(setting IN LISTS ARGN)
    list(APPEND defines "-D${setting}")
  endforeach()
  add_test(NAME cli_${name}
           COMMAND ${CMAKE_COMMAND}
                   "-DEXE=$<TARGET_FILE:quarv-decls>" "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   "-DARGS=${args}" "-DWORKDIR=${workdir}" "-DEXPECT_EXIT=${expect_exit}"
                   ${defines} -P ${CMAKE_CURRENT_SOURCE_DIR}/run_cli_case.cmake)
  set_tests_properties(cli_${name} PROPERTIES TIMEOUT 120)
endfunction()

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/sample-names.txt "AddNumbers\nGetVersion\nScale\n")

quarv_cli_case(lists_sample_names 0 "--list|${sample_copy}"
               "EXPECT_STDOUT_FILE=${CMAKE_CURRENT_BINARY_DIR}/sample-names.txt")
quarv_cli_case(writes_default_name_in_current_folder 0 "${sample_copy}"
               "OUTPUT_FILE=MyLib.decls" "EXPECT_OUTPUT_FILE=${cli_fixtures}/MyLib.decls")
quarv_cli_case(writes_named_output 0 "-o|out.decls|${sample_copy}"
               "OUTPUT_FILE=out.decls" "EXPECT_OUTPUT_FILE=${cli_fixtures}/MyLib.decls" "NO_FILE=MyLib.decls")
quarv_cli_case(writes_standard_output 0 "-o|-|${sample_copy}"
               "EXPECT_STDOUT_FILE=${cli_fixtures}/MyLib.decls" "NO_FILE=MyLib.decls")
# A wrong command line: its reason and where the usage is, and the usage not
# after them (standard error ends in CR LF on Windows).
quarv_cli_case(bad_usage_exits_2 2 ""
               "EXPECT_STDERR_REGEX=quarv-decls: no library given\r?\nTry 'quarv-decls --help'\r?\n$")
quarv_cli_case(unknown_option_exits_2 2 "--frobnicate|${sample_copy}"
               "EXPECT_STDERR_REGEX=quarv-decls: unknown option --frobnicate\r?\nTry 'quarv-decls --help'\r?\n$")
quarv_cli_case(missing_library_fails 1 "no-such.dll"
               "EXPECT_STDERR_REGEX=no-such.dll: cannot open" "NO_FILE=no-such.decls")
quarv_cli_case(not_a_library_fails 1 "${cli_fixtures}/mylib.def"
               "EXPECT_STDERR_REGEX=not a Windows executable file: no MZ signature" "NO_FILE=mylib.decls")

# Saves that cannot be written, one case per fault: exit status 1 and one
# line naming the file and the system's reason; what was there is kept and no
# incomplete file stays; and a good save right after works.
set(good_run "THEN_ARGS=-o|good.decls|${sample_copy}" "THEN_OUTPUT_FILE=good.decls"
             "THEN_EXPECT_FILE=${cli_fixtures}/MyLib.decls")
# Long enough that the file outgrows a limit of two blocks.
string(REPEAT "P" 1000 long_prefix)
if(WIN32)
  set(full_device "Z:/dev/full")  # Wine's name for the device
else()
  set(full_device "/dev/full")
endif()
quarv_cli_case(unwritable_output_fails 1 "-o|missing-folder/out.decls|${sample_copy}"
               "FAILED_PATH=missing-folder/out.decls" "NO_FILE=missing-folder" ${good_run}
               "EXPECT_STDERR_REGEX=cannot create a file in the folder missing-folder: ")
quarv_cli_case(save_to_a_folder_fails 1 "-o|taken.decls|${sample_copy}"
               "OLD_FOLDER=taken.decls" "FAILED_PATH=taken.decls" ${good_run})
quarv_cli_case(save_over_a_read_only_file_fails 1 "-o|locked.decls|${sample_copy}"
               "OLD_FILE=locked.decls" "READ_ONLY=1" "FAILED_PATH=locked.decls" ${good_run})
quarv_cli_case(save_to_a_full_disk_fails 1 "-o|${full_device}|${sample_copy}"
               "FAILED_PATH=${full_device}" ${good_run})
quarv_cli_case(save_filling_the_disk_part_way_fails 1 "--prefix|${long_prefix}|-o|partial.decls|${sample_copy}"
               "FILE_SIZE_LIMIT=2" "FAILED_PATH=partial.decls" "NO_FILE=partial.decls" ${good_run})
# In the Windows build these need Wine: the device is the Unix one on Wine's
# drive Z:, and the limit comes from a Unix shell.
quarv_wine_only(cli_save_to_a_full_disk_fails cli_save_filling_the_disk_part_way_fails)
# POSIX files have no share modes: another program's open file never stops a
# save there, so these cases are Windows ones.
if(WIN32)
  set(holder "HOLDER=$<TARGET_FILE:file_holder>")
  quarv_cli_case(save_over_a_file_held_sharing_nothing_fails 1 "-o|held.decls|${sample_copy}"
                 "OLD_FILE=held.decls" ${holder} "HOLD=read|none" "FAILED_PATH=held.decls" ${good_run})
  quarv_cli_case(save_over_a_file_held_for_writing_fails 1 "-o|held.decls|${sample_copy}"
                 "OLD_FILE=held.decls" ${holder} "HOLD=write|readwrite" "FAILED_PATH=held.decls" ${good_run})
  # One that only reads, and lets others write, does not stop the save.
  quarv_cli_case(save_over_a_file_held_for_reading_works 0 "-o|held.decls|${sample_copy}"
                 "OLD_FILE=held.decls" ${holder} "HOLD=read|readwrite"
                 "OUTPUT_FILE=held.decls" "EXPECT_OUTPUT_FILE=${cli_fixtures}/MyLib.decls")
endif()
# A disk that fills up while a file is written over an earlier one, a large
# declarations file: the earlier one stays byte for byte, and nothing else is
# left in the folder.
set(big_decls ${CMAKE_CURRENT_BINARY_DIR}/user32-like.decls)
set(big_decls_text ".lib \"user32.dll\"\r\n")
foreach(index RANGE 1 800)
  string(APPEND big_decls_text "User32Function${index}%(Int1%,Int2%):\"Function${index}\"\r\n")
endforeach()
file(WRITE ${big_decls} "${big_decls_text}")
quarv_cli_case(save_filling_the_disk_over_an_earlier_file_keeps_it 1
               "--prefix|${long_prefix}|-o|user32.decls|${sample_copy}" "OLD_FILE=user32.decls"
               "OLD_CONTENT_FILE=${big_decls}" "FILE_SIZE_LIMIT=2" "FAILED_PATH=user32.decls" ${good_run}
               "ONLY_FILES=user32.decls|good.decls")
quarv_wine_only(cli_save_filling_the_disk_over_an_earlier_file_keeps_it)
if(NOT WIN32)
  # The tool ignores the signal for a write past the limit itself: the write
  # fails and is told, the process is not killed.
  quarv_cli_case(save_past_a_file_size_limit_fails_and_is_told 1
                 "--prefix|${long_prefix}|-o|user32.decls|${sample_copy}" "OLD_FILE=user32.decls"
                 "OLD_CONTENT_FILE=${big_decls}" "FILE_SIZE_LIMIT=2" "XFSZ_AS_IS=1" "FAILED_PATH=user32.decls"
                 "ONLY_FILES=user32.decls")
endif()
# A device is written directly, never renamed over.
if(WIN32)
  set(null_device "NUL")
else()
  set(null_device "/dev/null")
endif()
quarv_cli_case(writes_to_the_null_device 0 "-o|${null_device}|${sample_copy}" "ONLY_FILES=" "EXPECT_STDERR_REGEX=^$")
# Only a declarations file is written over: never the library being read,
# by whatever name, nor another program's library.
set(library_here "LIBRARY_COPY=MyLib.dll|${sample_copy}")
quarv_cli_case(save_over_the_library_is_refused 1 "-o|MyLib.dll|MyLib.dll" ${library_here}
               "REFUSED=MyLib.dll|library" ${good_run})
quarv_cli_case(save_over_the_library_through_a_link_is_refused 1 "-o|link.dll|MyLib.dll" ${library_here}
               "LINK=link.dll|MyLib.dll" "REFUSED=link.dll|library" ${good_run})
quarv_cli_case(library_named_as_its_own_declarations_file_is_refused 1 "Y.decls"
               "LIBRARY_COPY=Y.decls|${sample_copy}" "REFUSED=Y.decls|library" "ONLY_FILES=Y.decls")
quarv_cli_case(save_over_another_library_is_refused 1 "-o|other.dll|${sample_copy}" "OLD_FILE=other.dll"
               "OLD_COPY_OF=${QUARV_SAMPLE_DIR}/OrdinalOnly.dll" "REFUSED=other.dll|other" "ONLY_FILES=other.dll")
if(WIN32)
  # Windows names are the same in either case.
  quarv_cli_case(save_over_the_library_in_other_letter_case_is_refused 1 "-o|MYLIB.DLL|MyLib.dll" ${library_here}
                 "REFUSED=MYLIB.DLL|library" ${good_run})
endif()
# Ended while it writes a large file over an earlier one: the file is whole,
# old or new, and no new file stays beside it (but after SIGKILL, which no
# process can catch). Under Wine, SIGINT is Ctrl+C; SIGTERM and SIGHUP end a
# Windows program there as TerminateProcess does, which none can catch.
if(WIN32)
  set(ending_signals INT KILL)
else()
  set(ending_signals TERM INT HUP KILL)
endif()
foreach(signal IN LISTS ending_signals)
  set(name cli_ended_by_SIG${signal}_while_writing_leaves_a_whole_file)
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/end_while_writing.sh $<TARGET_FILE:quarv-decls>
                   $<TARGET_FILE:make_library> ${CMAKE_CURRENT_BINARY_DIR}/cli-cases/ended-by-${signal} ${signal}
                   "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  quarv_wine_only(${name})
endforeach()
quarv_cli_case(second_save_leaves_only_the_second_content 0
               "--prefix|${long_prefix}|-o|twice.decls|${sample_copy}"
               "THEN_ARGS=-o|twice.decls|${sample_copy}" "THEN_OUTPUT_FILE=twice.decls"
               "THEN_EXPECT_FILE=${cli_fixtures}/MyLib.decls")

# Many libraries in one call, and a project's declarations file kept up to
# date and checked.
set(ordinal_only ${QUARV_SAMPLE_DIR}/OrdinalOnly.dll)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/two-lists.txt
     "\n${sample_copy}:\nAddNumbers\nGetVersion\nScale\n\n${ordinal_only}:\n")
quarv_cli_case(lists_several_libraries 0 "--list|${sample_copy}|${ordinal_only}"
               "EXPECT_STDOUT_FILE=${CMAKE_CURRENT_BINARY_DIR}/two-lists.txt")
quarv_cli_case(writes_each_library_into_a_folder 1 "-d|out|${ordinal_only}|${sample_copy}"
               "OLD_FOLDER=out" "OUTPUT_FILE=out/MyLib.decls" "EXPECT_OUTPUT_FILE=${cli_fixtures}/MyLib.decls"
               "NO_FILE=out/OrdinalOnly.decls" "EXPECT_STDERR_REGEX=OrdinalOnly.dll: nothing to declare")
set(edited "OLD_FILE=MyLib.decls" "OLD_CONTENT_FILE=${cli_fixtures}/MyLib-edited.decls")
set(nothing_left_but_the_files "ONLY_FILES=MyLib.decls|good.decls")
quarv_cli_case(update_keeps_the_users_lines 0 "--update|MyLib.decls|--add-new|${sample_copy}" ${edited}
               "OUTPUT_FILE=MyLib.decls" "EXPECT_OUTPUT_FILE=${cli_fixtures}/MyLib-updated.decls" "ONLY_FILES=MyLib.decls"
               "EXPECT_STDERR_REGEX=MyLib.decls:6: removed, as [^\n]*MyLib.dll no longer exports \"Reset\"")
quarv_cli_case(update_filling_the_disk_part_way_fails 1
               "--update|MyLib.decls|--add-new|--prefix|${long_prefix}|${sample_copy}" ${edited}
               "FILE_SIZE_LIMIT=1" "FAILED_PATH=MyLib.decls" ${good_run} ${nothing_left_but_the_files})
quarv_wine_only(cli_update_filling_the_disk_part_way_fails)
quarv_cli_case(update_over_a_read_only_file_fails 1 "--update|MyLib.decls|${sample_copy}" ${edited}
               "READ_ONLY=1" "FAILED_PATH=MyLib.decls" ${good_run} ${nothing_left_but_the_files})
if(WIN32)
  # Held by a reader that lets others read but not replace it.
  quarv_cli_case(update_over_a_file_held_open_fails 1 "--update|MyLib.decls|${sample_copy}" ${edited}
                 ${holder} "HOLD=read|read" "FAILED_PATH=MyLib.decls" ${good_run}
                 ${nothing_left_but_the_files})
endif()
# Updates that meet on one file take turns: of eight runs started at once,
# each adding the sample's exports with a prefix of its own, the first to
# have the file adds them all and says so; every later one finds the file it
# left up to date and says nothing. No lock or temporary file stays.
set(at_once ${CMAKE_CURRENT_BINARY_DIR}/updates-at-once)
file(WRITE ${at_once}-before.decls ".lib \"MyLib.dll\"\r\n")
set(at_once_lines "")
set(at_once_report "")
foreach(name AddNumbers GetVersion Scale)
  string(APPEND at_once_lines "P@RUN@_${name}%(Int1%,Int2%):\"${name}\"\r\n")
  string(APPEND at_once_report "quarv-decls: MyLib.decls: added P@RUN@_${name}%(Int1%,Int2%):\"${name}\"\n")
endforeach()
file(WRITE ${at_once}-after.decls ".lib \"MyLib.dll\"\r\n${at_once_lines}")
file(WRITE ${at_once}-report.txt "${at_once_report}")
quarv_cli_case(updates_at_once_take_turns 0 "--update|MyLib.decls|--add-new|--prefix|P@RUN@_|${sample_copy}"
               "RUNS_AT_ONCE=8" "OLD_FILE=MyLib.decls" "OLD_CONTENT_FILE=${at_once}-before.decls"
               "ONE_REPORT_FILE=${at_once}-report.txt" "OUTPUT_FILE=MyLib.decls"
               "EXPECT_OUTPUT_FILE=${at_once}-after.decls" "ONLY_FILES=MyLib.decls")
quarv_cli_case(check_passes 0 "--check|${cli_fixtures}/MyLib.decls|${sample_copy}")
quarv_cli_case(check_names_what_is_missing 1 "--check|${cli_fixtures}/MyLib-edited.decls|${sample_copy}"
               "EXPECT_STDERR_REGEX=MyLib-edited.decls:6: [^\n]*MyLib.dll does not export \"Reset\"")

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/version.txt "quarv-decls ${PROJECT_VERSION}\n")
quarv_cli_case(version 0 "--version" "EXPECT_STDOUT_FILE=${CMAKE_CURRENT_BINARY_DIR}/version.txt")

# A library given as a pipe or a device is read whole: a FIFO that a shell's
# cat feeds, bash's <(cat ...), and the devices that give nothing and that
# never end.
if(NOT WIN32)
  # name | exit | shell and its arguments ('|'-separated) | extra -D settings
  function(quarv_cli_shell_case name expect_exit shell_args)
    set(defines "")
    foreach(setting IN LISTS ARGN)
      list(APPEND defines "-D${setting}")
    endforeach()
    add_test(NAME cli_${name}
             COMMAND ${CMAKE_COMMAND} "-DEXE=sh" "-DARGS=${shell_args}"
                     "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/cli-cases/${name}" "-DEXPECT_EXIT=${expect_exit}"
                     ${defines} -P ${CMAKE_CURRENT_SOURCE_DIR}/run_cli_case.cmake)
    set_tests_properties(cli_${name} PROPERTIES TIMEOUT 120)
  endfunction()
  quarv_cli_shell_case(lists_a_library_from_a_fifo 0
                       "${CMAKE_SOURCE_DIR}/tests/support/through_a_fifo.sh|${sample_copy}|$<TARGET_FILE:quarv-decls>|--list"
                       "EXPECT_STDOUT_FILE=${CMAKE_CURRENT_BINARY_DIR}/sample-names.txt")
  quarv_cli_shell_case(lists_a_library_given_as_a_pipe 0
                       "-c|exec bash -c '\"$0\" --list <(cat \"$1\")' \"$0\" \"$1\"|$<TARGET_FILE:quarv-decls>|${sample_copy}"
                       "EXPECT_STDOUT_FILE=${CMAKE_CURRENT_BINARY_DIR}/sample-names.txt")
  quarv_cli_shell_case(fifo_giving_no_library_fails 1
                       "${CMAKE_SOURCE_DIR}/tests/support/through_a_fifo.sh|${cli_fixtures}/mylib.def|$<TARGET_FILE:quarv-decls>|--list"
                       "EXPECT_STDERR_REGEX=^quarv-decls: library.fifo: not a Windows executable file: it is a pipe or device whose [0-9]+ bytes do not start with MZ\n$")
endif()
if(WIN32)
  set(empty_device "Z:/dev/null")
  set(endless_device "Z:/dev/zero")
else()
  set(empty_device "/dev/null")
  set(endless_device "/dev/zero")
endif()
quarv_cli_case(empty_device_is_no_library 1 "--list|${empty_device}"
               "EXPECT_STDERR_REGEX=^quarv-decls: ${empty_device}: not a Windows executable file: it is a pipe or device that gave no bytes\n$")
quarv_cli_case(endless_device_is_read_up_to_the_limit 1 "--list|${endless_device}"
               "EXPECT_STDERR_REGEX=^quarv-decls: ${endless_device}: not a Windows executable file: it is a pipe or device that gave more than 256 MiB")
quarv_wine_only(cli_empty_device_is_no_library cli_endless_device_is_read_up_to_the_limit)
