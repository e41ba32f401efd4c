# QUARV_MINGW_GCC: the i686 mingw C compiler that links the small 32-bit
# libraries of the tests and the benchmarks, in both builds (the project's own
# C compiler in the Windows build). Empty when there is none.
if(WIN32)
  set(QUARV_MINGW_GCC ${CMAKE_C_COMPILER})
else()
  find_program(QUARV_MINGW_GCC NAMES i686-w64-mingw32-gcc-posix i686-w64-mingw32-gcc)
endif()
