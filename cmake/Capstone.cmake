# quarv_capstone: Capstone, the x86 disassembler the code reader (src/code)
# follows a library's machine code with; sources include
# <capstone/capstone.h>. Linked statically in both builds, so that neither
# program needs anything beside it: natively Debian's libcapstone-dev, in
# the Windows build the library that scripts/install-deps builds from
# Debian's source package into the folder cmake/capstone-mingw-folder.txt
# names. Sets QUARV_CAPSTONE_LICENSE_FILES, the licence texts that go with
# it: the Windows zip carries them.
if(TARGET quarv_capstone)
  return()
endif()

if(WIN32)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/capstone-mingw-folder.txt capstone_mingw_folder LIMIT_COUNT 1)
  set(QUARV_CAPSTONE_MINGW_DIR ${capstone_mingw_folder}
      CACHE PATH "Folder where scripts/install-deps builds Capstone for the Windows build")
  set(capstone_prefix ${QUARV_CAPSTONE_MINGW_DIR}/prefix)
  # Outside the toolchain's find root, which would otherwise be put in front.
  set(capstone_find_in PATHS ${capstone_prefix} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(capstone_where "${capstone_prefix}, which scripts/install-deps builds from Debian's source package")
  set(capstone_licenses ${capstone_prefix}/LICENSE.TXT ${capstone_prefix}/LICENSE_LLVM.TXT)
else()
  set(capstone_find_in)
  set(capstone_where "the system (Debian's libcapstone-dev, which scripts/install-deps installs)")
  set(capstone_licenses /usr/share/doc/libcapstone-dev/copyright)
endif()

find_library(QUARV_CAPSTONE_LIBRARY NAMES libcapstone.a ${capstone_find_in} PATH_SUFFIXES lib)
find_path(QUARV_CAPSTONE_INCLUDE_DIR NAMES capstone/capstone.h ${capstone_find_in} PATH_SUFFIXES include)
if(NOT QUARV_CAPSTONE_LIBRARY OR NOT QUARV_CAPSTONE_INCLUDE_DIR)
  message(FATAL_ERROR "Capstone's static library or headers (libcapstone.a, capstone/capstone.h) are not in "
                      "${capstone_where}: run scripts/install-deps")
endif()

add_library(quarv_capstone STATIC IMPORTED GLOBAL)
set_target_properties(quarv_capstone PROPERTIES IMPORTED_LOCATION ${QUARV_CAPSTONE_LIBRARY}
                                                INTERFACE_INCLUDE_DIRECTORIES ${QUARV_CAPSTONE_INCLUDE_DIR})
if(NOT WIN32)
  # Debian's library holds every architecture's tables, some 78,000 pointers
  # that a position-independent program relocates at every start. Linked at
  # a fixed address, a program has them resolved when it is linked, and
  # quarv-decls --list, which disassembles nothing, starts as fast as before.
  set_target_properties(quarv_capstone PROPERTIES INTERFACE_LINK_OPTIONS
                                                  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The Windows build's go into the zip and must be there; the native build
# only names Debian's copyright file, which a machine may leave out.
set(QUARV_CAPSTONE_LICENSE_FILES)
foreach(license IN LISTS capstone_licenses)
  if(EXISTS ${license})
    list(APPEND QUARV_CAPSTONE_LICENSE_FILES ${license})
  elseif(WIN32)
    message(FATAL_ERROR "Capstone's licence ${license} is missing: run scripts/install-deps")
  endif()
endforeach()
