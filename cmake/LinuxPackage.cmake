# The Linux package of quarv-decls: a .deb, and a tarball of the same files
# for a machine without dpkg, both written to the top of the build folder
# (`cmake --build BUILD --target package`). package/linux/make-package
# stages and packs them; package/linux/ holds what goes in beside the
# program.

# The .deb is named by dpkg's name for the machine (amd64), the tarball by
# the kernel's (x86_64).
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE QUARV_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE dpkg_result ERROR_QUIET)
set(QUARV_LINUX_DEB ${CMAKE_BINARY_DIR}/quarv-decls_${PROJECT_VERSION}_${QUARV_DEB_ARCH}.deb)
set(QUARV_LINUX_TARBALL ${CMAKE_BINARY_DIR}/quarv-decls-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz)

# The program links GCC's C++ runtime statically (src/cli), so its licence
# goes into the package's copyright file; Debian's libstdc++6 holds the text.
set(QUARV_GCC_RUNTIME_COPYRIGHT /usr/share/doc/libstdc++6/copyright
    CACHE FILEPATH "Debian's copyright file of GCC's runtime libraries, which the Linux package quotes")

# Natively, Capstone's licence is Debian's copyright file alone, which a
# machine may leave out (cmake/Capstone.cmake).
if(NOT dpkg_result EQUAL 0)
  set(problem "The Linux package needs dpkg (Debian's dpkg and dpkg-dev)")
elseif(NOT QUARV_CAPSTONE_LICENSE_FILES)
  set(problem "The Linux package needs Capstone's copyright file (Debian's libcapstone-dev): run scripts/install-deps")
endif()

if(problem)
  add_custom_target(package
    COMMAND ${CMAKE_COMMAND} -E echo "${problem}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
else()
  list(GET QUARV_CAPSTONE_LICENSE_FILES 0 capstone_copyright)
  # Made afresh at every call, from whatever it takes at that moment (the
  # README, package/linux/, the machine's copyright files): none is missed.
  add_custom_target(package
    COMMAND ${CMAKE_SOURCE_DIR}/package/linux/make-package --program $<TARGET_FILE:quarv-decls>
            --version ${PROJECT_VERSION} --arch ${QUARV_DEB_ARCH} --strip ${CMAKE_STRIP}
            --capstone-copyright ${capstone_copyright} --gcc-copyright ${QUARV_GCC_RUNTIME_COPYRIGHT}
            --work ${CMAKE_BINARY_DIR}/linux-package --deb ${QUARV_LINUX_DEB} --tarball ${QUARV_LINUX_TARBALL}
    COMMENT "Making ${QUARV_LINUX_DEB} and ${QUARV_LINUX_TARBALL}"
    VERBATIM)
endif()
add_dependencies(package quarv-decls)
