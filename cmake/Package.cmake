# The Windows package: one zip holding the two programs, the text on how to
# use them, the licence of the disassembler linked into quarv-decls.exe and
# the declarations files of the Windows system libraries
# (`cmake --build BUILD --target package`).

# The text is ours followed by quarv-decls's usage text, the same file that
# --help prints, joined at build time so the two cannot drift apart; CR LF
# throughout, for Notepad.
set(QUARV_PACKAGE_TEXT ${CMAKE_BINARY_DIR}/package/how-to-use.txt)
add_custom_command(
  OUTPUT ${QUARV_PACKAGE_TEXT}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QUARV_PACKAGE_TEXT}
          "-DINPUTS=${CMAKE_SOURCE_DIR}/package/how-to-use.txt\;${QUARV_USAGE_FILE}"
          -P ${CMAKE_SOURCE_DIR}/cmake/join_crlf.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/package/how-to-use.txt ${QUARV_USAGE_FILE} ${CMAKE_SOURCE_DIR}/cmake/join_crlf.cmake
  COMMENT "Joining the package's how-to-use.txt")
add_custom_target(package_text ALL DEPENDS ${QUARV_PACKAGE_TEXT})

# Capstone's licence, whose text must go with every copy of its library in
# a program: its own text followed by that of the LLVM code its x86 decoder
# comes from, CR LF too.
set(QUARV_PACKAGE_CAPSTONE_LICENSE ${CMAKE_BINARY_DIR}/package/capstone-license.txt)
string(REPLACE ";" "\\;" capstone_license_inputs "${QUARV_CAPSTONE_LICENSE_FILES}")
add_custom_command(
  OUTPUT ${QUARV_PACKAGE_CAPSTONE_LICENSE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QUARV_PACKAGE_CAPSTONE_LICENSE} "-DINPUTS=${capstone_license_inputs}"
          -P ${CMAKE_SOURCE_DIR}/cmake/join_crlf.cmake
  DEPENDS ${QUARV_CAPSTONE_LICENSE_FILES} ${CMAKE_SOURCE_DIR}/cmake/join_crlf.cmake
  COMMENT "Joining the package's capstone-license.txt")
add_custom_target(package_capstone_license ALL DEPENDS ${QUARV_PACKAGE_CAPSTONE_LICENSE})

# One component, and CPack installs that one alone: an install rule that
# anything else brings along (GoogleTest, say) stays out of the zip.
install(TARGETS quarv-importer quarv-decls RUNTIME DESTINATION . COMPONENT quarv)
install(FILES ${QUARV_PACKAGE_TEXT} ${QUARV_PACKAGE_CAPSTONE_LICENSE} DESTINATION . COMPONENT quarv)
# The typed declarations of the Windows system libraries, one file per
# library, made by the native quarv-decls and committed
# (scripts/make-windows-decls).
file(GLOB QUARV_WINDOWS_DECLS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/package/windows-decls/*.decls)
install(FILES ${QUARV_WINDOWS_DECLS} DESTINATION windows-decls COMPONENT quarv)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quarv-importer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# (CPack leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.)
set(QUARV_PACKAGE_FILE_NAME quarv-importer-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${QUARV_PACKAGE_FILE_NAME})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};quarv;/")
# The files at the zip's top: Windows's "Extract all" makes the folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
