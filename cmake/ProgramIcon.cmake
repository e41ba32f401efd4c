# The program's icon and version information, for quarv_importer.rc (included
# from src/ui/CMakeLists.txt, before the program's target is made).
#
# The icon is drawn as text in src/ui/icon/window_corner.txt; make_icon turns it
# into quarv-importer.ico. make_icon runs on the build machine, so a cross build
# compiles it with the build machine's own C++ compiler, not with the project's.
# Both generated files go into one directory that the resource script gets as
# an include directory: the resource compiler looks for the icon file there.
set(QUARV_ICON_DRAWING ${CMAKE_CURRENT_SOURCE_DIR}/icon/window_corner.txt)
set(QUARV_ICON_CONVERTER_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/icon/make_icon.cpp)
set(QUARV_RESOURCE_DIR ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(QUARV_PROGRAM_ICON ${QUARV_RESOURCE_DIR}/quarv-importer.ico)
set(QUARV_VERSION_HEADER ${QUARV_RESOURCE_DIR}/quarv_importer_version.h)

if(CMAKE_CROSSCOMPILING)
  find_program(QUARV_HOST_CXX NAMES g++ c++ clang++ NO_CMAKE_FIND_ROOT_PATH
               DOC "C++ compiler of the build machine, for make_icon")
  if(NOT QUARV_HOST_CXX)
    message(FATAL_ERROR "No C++ compiler for the build machine (g++ or c++): "
                        "the program's icon is made by a tool built with one. Set QUARV_HOST_CXX.")
  endif()
  set(converter ${CMAKE_CURRENT_BINARY_DIR}/icon/make_icon)
  if(CMAKE_HOST_WIN32)
    string(APPEND converter .exe)
  endif()
  add_custom_command(
    OUTPUT ${converter}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icon
    COMMAND ${QUARV_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -o ${converter} ${QUARV_ICON_CONVERTER_SOURCE}
    DEPENDS ${QUARV_ICON_CONVERTER_SOURCE}
    COMMENT "Building make_icon for the build machine"
    VERBATIM)
  set(converter_depends ${converter})
else()
  # Building on Windows for Windows: the project's compiler makes a tool that
  # runs here.
  add_executable(quarv_make_icon ${QUARV_ICON_CONVERTER_SOURCE})
  set_target_properties(quarv_make_icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/icon)
  set(converter $<TARGET_FILE:quarv_make_icon>)
  set(converter_depends quarv_make_icon)
endif()

# For the converter's own test, in tests/ui.
set_property(GLOBAL PROPERTY QUARV_MAKE_ICON ${converter})

add_custom_command(
  OUTPUT ${QUARV_PROGRAM_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARV_RESOURCE_DIR}
  COMMAND ${converter} ${QUARV_ICON_DRAWING} ${QUARV_PROGRAM_ICON}
  DEPENDS ${QUARV_ICON_DRAWING} ${converter_depends}
  COMMENT "Making the program's icon from ${QUARV_ICON_DRAWING}"
  VERBATIM)

# The version resource's numbers: the project's version, missing parts 0.
foreach(part MAJOR MINOR PATCH TWEAK)
  set(QUARV_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(QUARV_VERSION_${part} STREQUAL "")
    set(QUARV_VERSION_${part} 0)
  endif()
endforeach()
file(CONFIGURE OUTPUT ${QUARV_VERSION_HEADER} @ONLY CONTENT [[
// Made by the build from the project's version.
#define QUARV_VERSION_MAJOR @QUARV_VERSION_MAJOR@
#define QUARV_VERSION_MINOR @QUARV_VERSION_MINOR@
#define QUARV_VERSION_PATCH @QUARV_VERSION_PATCH@
#define QUARV_VERSION_TWEAK @QUARV_VERSION_TWEAK@
#define QUARV_VERSION_TEXT "@PROJECT_VERSION@"
]])

# The object of the resource script depends on the icon: that also makes the
# icon's commands part of the program's build.
set_source_files_properties(quarv_importer.rc PROPERTIES
  INCLUDE_DIRECTORIES ${QUARV_RESOURCE_DIR}
  OBJECT_DEPENDS "${QUARV_PROGRAM_ICON};${QUARV_VERSION_HEADER}")
