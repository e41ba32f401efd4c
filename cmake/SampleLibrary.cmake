# Small 32-bit libraries built from a C source and a .def file of
# tests/fixtures by the mingw C compiler in both builds: the sample that the run
# command lists, and a real linker's output for the tests. Part of the tests'
# build (QUARV_BUILD_TESTS).
include(${CMAKE_CURRENT_LIST_DIR}/MingwCCompiler.cmake)

set(QUARV_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample)
set(QUARV_SAMPLE_LIBRARY ${QUARV_SAMPLE_DIR}/MyLib.dll)
set(QUARV_ORDINAL_ONLY_LIBRARY ${QUARV_SAMPLE_DIR}/OrdinalOnly.dll)
# One export for each way tests/fixtures/typed.h declares a function.
set(QUARV_TYPED_LIBRARY ${QUARV_SAMPLE_DIR}/Typed.dll)
# One export for each thing a function's machine code says of its parameters
# (quarv-decls --from-code).
set(QUARV_FROM_CODE_LIBRARY ${QUARV_SAMPLE_DIR}/FromCode.dll)
# One export for each way tests/fixtures/macros.h may name a function by a
# macro.
set(QUARV_MACROS_LIBRARY ${QUARV_SAMPLE_DIR}/Macros.dll)

# One import library of tests/fixtures/imports.def in each form: short import
# members as llvm-dlltool writes them, with the decorated names the .def gives
# and with -k (the names without their "@N"), and COFF members as mingw-w64's
# dlltool writes them, with and without -k. Empty when a tool is missing.
find_program(QUARV_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool PATHS /usr/lib/llvm-14/bin)
find_program(QUARV_MINGW_DLLTOOL NAMES i686-w64-mingw32-dlltool)
set(QUARV_SHORT_IMPORT_LIBRARY ${QUARV_SAMPLE_DIR}/imports-short.lib)
set(QUARV_SHORT_IMPORT_LIBRARY_K ${QUARV_SAMPLE_DIR}/imports-short-k.lib)
set(QUARV_COFF_IMPORT_LIBRARY ${QUARV_SAMPLE_DIR}/libimports.a)
set(QUARV_COFF_IMPORT_LIBRARY_K ${QUARV_SAMPLE_DIR}/libimports-k.a)

function(quarv_fixture_library output source def)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARV_SAMPLE_DIR}
    COMMAND ${QUARV_MINGW_GCC} -shared -s -O1 -o ${output} ${source} ${def}
    DEPENDS ${source} ${def}
    COMMENT "Building the fixture library ${output}")
endfunction()

if(QUARV_MINGW_GCC)
  set(fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures)
  quarv_fixture_library(${QUARV_SAMPLE_LIBRARY} ${fixtures}/mylib.c ${fixtures}/mylib.def)
  quarv_fixture_library(${QUARV_ORDINAL_ONLY_LIBRARY} ${fixtures}/mylib.c ${fixtures}/ordinal_only.def)
  quarv_fixture_library(${QUARV_TYPED_LIBRARY} ${fixtures}/typed.c ${fixtures}/typed.def)
  quarv_fixture_library(${QUARV_FROM_CODE_LIBRARY} ${fixtures}/from_code.c ${fixtures}/from_code.def)
  quarv_fixture_library(${QUARV_MACROS_LIBRARY} ${fixtures}/typed.c ${fixtures}/macros.def)
  if(QUARV_LLVM_DLLTOOL AND QUARV_MINGW_DLLTOOL)
    set(imports_def ${fixtures}/imports.def)
    # dlltool works in the folder the libraries go to, which must be there
    # before the command starts in it, whichever fixture the build makes first.
    file(MAKE_DIRECTORY ${QUARV_SAMPLE_DIR})
    add_custom_command(
      OUTPUT ${QUARV_SHORT_IMPORT_LIBRARY} ${QUARV_SHORT_IMPORT_LIBRARY_K} ${QUARV_COFF_IMPORT_LIBRARY}
             ${QUARV_COFF_IMPORT_LIBRARY_K}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARV_SAMPLE_DIR}
      COMMAND ${QUARV_LLVM_DLLTOOL} -m i386 -d ${imports_def} -l ${QUARV_SHORT_IMPORT_LIBRARY}
      COMMAND ${QUARV_LLVM_DLLTOOL} -m i386 -k -d ${imports_def} -l ${QUARV_SHORT_IMPORT_LIBRARY_K}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${QUARV_COFF_IMPORT_LIBRARY} ${QUARV_COFF_IMPORT_LIBRARY_K}
      COMMAND ${QUARV_MINGW_DLLTOOL} -d ${imports_def} -l ${QUARV_COFF_IMPORT_LIBRARY}
      COMMAND ${QUARV_MINGW_DLLTOOL} -k -d ${imports_def} -l ${QUARV_COFF_IMPORT_LIBRARY_K}
      DEPENDS ${imports_def}
      WORKING_DIRECTORY ${QUARV_SAMPLE_DIR}
      COMMENT "Building the fixture import libraries")
    set(import_libraries ${QUARV_SHORT_IMPORT_LIBRARY} ${QUARV_SHORT_IMPORT_LIBRARY_K} ${QUARV_COFF_IMPORT_LIBRARY}
                         ${QUARV_COFF_IMPORT_LIBRARY_K})
  else()
    message(WARNING "No llvm-dlltool or no i686 mingw dlltool: the fixture import libraries are not built")
    set(import_libraries)
  endif()
  add_custom_target(sample_library ALL DEPENDS ${QUARV_SAMPLE_LIBRARY} ${QUARV_ORDINAL_ONLY_LIBRARY}
                                               ${QUARV_TYPED_LIBRARY} ${QUARV_FROM_CODE_LIBRARY}
                                               ${QUARV_MACROS_LIBRARY} ${import_libraries})
else()
  message(WARNING "No i686 mingw C compiler: the sample libraries are not built")
endif()
