# The window's benchmark (Windows build, run under Wine on an X display): a
# long export list against the bare held-off fill of the same names.
# A library of a size often met.
quarv_bench_fixture(names1363 Names1363.dll 1363 0 3)
add_custom_target(window_bench_fixtures DEPENDS ${names65k_dll} ${names1363_dll})

add_executable(window_bench window_bench.cpp)
target_link_libraries(window_bench PRIVATE quarv_ui)
target_compile_definitions(window_bench PRIVATE
  QUARV_BENCH_NAMES_DLL="${names65k_dll}"
  QUARV_BENCH_NAMES1363_DLL="${names1363_dll}")
