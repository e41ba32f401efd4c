# The real quarv-decls executable, run as its own process (under Wine in the
# cross build) on the sample library that the build makes.
if(NOT TARGET sample_library)
  return()
endif()

set(cli_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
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
quarv_cli_case(bad_usage_exits_2 2 "" "EXPECT_STDERR_REGEX=Usage: quarv-decls")
quarv_cli_case(unknown_option_exits_2 2 "--frobnicate|${sample_copy}" "EXPECT_STDERR_REGEX=unknown option")
quarv_cli_case(missing_library_fails 1 "no-such.dll"
               "EXPECT_STDERR_REGEX=no-such.dll: cannot open" "NO_FILE=no-such.decls")
quarv_cli_case(not_a_library_fails 1 "${cli_fixtures}/mylib.def"
               "EXPECT_STDERR_REGEX=not a 32-bit Windows library" "NO_FILE=mylib.decls")
quarv_cli_case(unwritable_output_fails 1 "-o|missing-folder/out.decls|${sample_copy}"
               "EXPECT_STDERR_REGEX=cannot write missing-folder/out.decls")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/version.txt "quarv-decls ${PROJECT_VERSION}\n")
quarv_cli_case(version 0 "--version" "EXPECT_STDOUT_FILE=${CMAKE_CURRENT_BINARY_DIR}/version.txt")
