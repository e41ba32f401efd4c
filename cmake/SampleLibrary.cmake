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
  add_custom_target(sample_library ALL DEPENDS ${QUARV_SAMPLE_LIBRARY} ${QUARV_ORDINAL_ONLY_LIBRARY}
                                               ${QUARV_TYPED_LIBRARY} ${QUARV_FROM_CODE_LIBRARY}
                                               ${QUARV_MACROS_LIBRARY})
else()
  message(WARNING "No i686 mingw C compiler: the sample libraries are not built")
endif()
