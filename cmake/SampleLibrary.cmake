# A small 32-bit library built from a C source and a .def file: the sample the
# run command lists, and a real linker's output for the tests. Both builds make
# it with the mingw C compiler.
if(WIN32)
  set(QUARV_MINGW_GCC ${CMAKE_C_COMPILER})
else()
  find_program(QUARV_MINGW_GCC NAMES i686-w64-mingw32-gcc-posix i686-w64-mingw32-gcc)
endif()

set(QUARV_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample)
set(QUARV_SAMPLE_LIBRARY ${QUARV_SAMPLE_DIR}/MyLib.dll)
if(QUARV_MINGW_GCC)
  add_custom_command(
    OUTPUT ${QUARV_SAMPLE_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARV_SAMPLE_DIR}
    COMMAND ${QUARV_MINGW_GCC} -shared -s -O1 -o ${QUARV_SAMPLE_LIBRARY}
            ${CMAKE_SOURCE_DIR}/tests/fixtures/mylib.c ${CMAKE_SOURCE_DIR}/tests/fixtures/mylib.def
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/mylib.c ${CMAKE_SOURCE_DIR}/tests/fixtures/mylib.def
    COMMENT "Building the sample library MyLib.dll")
  add_custom_target(sample_library ALL DEPENDS ${QUARV_SAMPLE_LIBRARY})
else()
  message(WARNING "No i686 mingw C compiler: the sample library is not built")
endif()
