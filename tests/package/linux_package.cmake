# The Linux package of quarv-decls (cmake/LinuxPackage.cmake) as a user
# gets it; CHECK names what one run checks:
# - lintian: lintian finds no error in the .deb (its output is printed);
# - deb: the .deb's fields, its files' owners, modes and dates, and the
#   program run from where dpkg-deb -x unpacked it: its version, a library's
#   names, a header read with a libclang other than the build's, its man
#   page, its texts;
# - tarball: the tarball holds the .deb's files (its lintian overrides
#   aside) under one folder, with the same owners, modes and dates, and its
#   program runs;
# - again: the package target run again, under another umask, writes both
#   packages byte for byte as they were.
# Arguments (-D): CHECK, DEB, TARBALL, VERSION, CHANGELOG, SCRATCH (emptied
# first); for deb, also FIXTURES, LIBRARY (MyLib.dll) and TYPED_LIBRARY
# (Typed.dll); for again, BUILD, the build folder.
cmake_minimum_required(VERSION 3.20)
set(name quarv-decls)

# run(OUT ERR COMMAND...): the command's standard output and error; it must
# exit 0.
function(run out err)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit status ${status}\n${output}${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
  set(${err} "${errors}" PARENT_SCOPE)
endfunction()

function(expect_same_files expected made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${expected} ${made} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${made} is not ${expected} byte for byte")
  endif()
endfunction()

# A listing of tar -tv --full-time --numeric-owner: every entry is root's,
# dated as the changelog's latest entry, a folder 0755, the program 0755 and
# any other file 0644.
function(expect_listing listing program)
  run(epoch ignored dpkg-parsechangelog -l ${CHANGELOG} -S Timestamp)
  string(STRIP "${epoch}" epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%Y-%m-%d %H:%M:%S" UTC)
  string(REGEX MATCHALL "[^\n]+" entries "${listing}")
  if(NOT entries)
    message(FATAL_ERROR "the listing is empty")
  endif()
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([-d][-rwx]+) 0/0 +[0-9]+ ([0-9-]+ [0-9:]+) (.+)$")
      message(FATAL_ERROR "not owned by root (0/0), or not understood: ${entry}")
    endif()
    set(mode ${CMAKE_MATCH_1})
    set(when "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^\\./" "" path "${CMAKE_MATCH_3}")
    if(mode MATCHES "^d")
      set(wanted drwxr-xr-x)
    elseif(path STREQUAL program)
      set(wanted -rwxr-xr-x)
    else()
      set(wanted -rw-r--r--)
    endif()
    if(NOT mode STREQUAL wanted)
      message(FATAL_ERROR "${path} has the mode ${mode}, not ${wanted}")
    endif()
    if(NOT when STREQUAL date)
      message(FATAL_ERROR "${path} is dated ${when} UTC, not ${date} as the latest entry of ${CHANGELOG}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

if(CHECK STREQUAL "lintian")
  execute_process(COMMAND lintian --pedantic --display-info ${DEB} RESULT_VARIABLE status OUTPUT_VARIABLE said
                  ERROR_VARIABLE errors)
  message(STATUS "lintian ${DEB}:\n${said}${errors}")
  string(REGEX MATCHALL "(^|\n)E: [^\n]*" found "${said}")
  if(found)
    message(FATAL_ERROR "lintian finds errors in ${DEB}:${found}")
  endif()
  # Besides its errors, its exit status says whether it could check at all.
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian: exit status ${status}")
  endif()

elseif(CHECK STREQUAL "deb")
  run(depends ignored dpkg-deb --field ${DEB} Depends)
  if(NOT depends MATCHES "^libc6 \\(>= [0-9.]+\\)\n$")
    message(FATAL_ERROR "the .deb depends on more than the C library: ${depends}")
  endif()
  run(version ignored dpkg-deb --field ${DEB} Version)
  if(NOT version STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "the .deb's version is ${version}, not the project's ${VERSION}")
  endif()
  execute_process(COMMAND dpkg-deb --fsys-tarfile ${DEB}
                  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC tar -tv --full-time --numeric-owner
                  RESULTS_VARIABLE statuses OUTPUT_VARIABLE listing)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "cannot list ${DEB}: exit statuses ${statuses}")
  endif()
  expect_listing("${listing}" usr/bin/${name})

  set(root ${SCRATCH}/root)
  run(ignored ignored dpkg-deb -x ${DEB} ${root})
  set(program ${root}/usr/bin/${name})

  run(said ignored ${program} --version)
  if(NOT said STREQUAL "${name} ${VERSION}\n")
    message(FATAL_ERROR "--version prints \"${said}\", not \"${name} ${VERSION}\"")
  endif()

  # The names the declarations file of the fixture quotes, in its order.
  file(STRINGS ${FIXTURES}/MyLib.decls declarations REGEX ":\"")
  set(names "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH ":\"([^\"]*)\"" ignored "${declaration}")
    string(APPEND names "${CMAKE_MATCH_1}\n")
  endforeach()
  run(listed ignored ${program} --list ${LIBRARY})
  if(NOT listed STREQUAL names)
    message(FATAL_ERROR "--list ${LIBRARY} prints:\n${listed}instead of:\n${names}")
  endif()

  # The newest libclang the machine has besides the build's 14, named by
  # LIBCLANG_PATH; the dynamic loader's trace shows that it is the one that
  # reads the header.
  set(libclang "")
  foreach(major 22 19 16 13)
    file(GLOB builtin_headers /usr/lib/llvm-${major}/lib/clang/*/include/stddef.h)
    if(EXISTS /usr/lib/llvm-${major}/lib/libclang-${major}.so.1 AND builtin_headers)
      set(libclang /usr/lib/llvm-${major}/lib/libclang-${major}.so.1)
      break()
    endif()
  endforeach()
  if(NOT libclang)
    message(FATAL_ERROR "no libclang 22, 19, 16 or 13 with its builtin headers in /usr/lib/llvm-N: "
                        "run scripts/install-deps")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LIBCLANG_PATH=${libclang} LD_DEBUG=files
                          ${program} --header ${FIXTURES}/typed.h -o - ${TYPED_LIBRARY}
                  RESULT_VARIABLE status OUTPUT_FILE ${SCRATCH}/Typed.decls ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "--header with LIBCLANG_PATH=${libclang}: exit status ${status}\n${errors}")
  endif()
  string(REGEX MATCHALL "file=[^ ]*libclang[^ ]*" loaded "${errors}")
  list(REMOVE_DUPLICATES loaded)
  if(NOT loaded STREQUAL "file=${libclang}")
    message(FATAL_ERROR "--header loaded [${loaded}], not ${libclang} alone:\n${errors}")
  endif()
  expect_same_files(${FIXTURES}/Typed.decls ${SCRATCH}/Typed.decls)
  message(STATUS "--header read ${FIXTURES}/typed.h with ${libclang}")

  # The man page reads as a page of this program's, with its options.
  run(summary ignored dpkg-deb --field ${DEB} Description)
  string(REGEX MATCH "^[^\n]*" summary "${summary}")
  set(page ${root}/usr/share/man/man1/${name}.1.gz)
  run(shown warnings ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80 man -l -P cat ${page})
  foreach(wanted "\n       ${name} - ${summary}\n" "\n       --header HEADER\n" "\n${name} ${VERSION} ")
    string(FIND "${shown}" "${wanted}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "man -l ${page} does not show \"${wanted}\":\n${shown}${warnings}")
    endif()
  endforeach()

  # The text on using it, without the README's sections on the sources and
  # the Windows zip; the licences of everything the program links
  # statically, each short name used with its text.
  set(doc ${root}/usr/share/doc/${name})
  file(READ ${doc}/how-to-use.md text)
  foreach(heading "### Parameters from a C header" "## On another Linux")
    string(FIND "${text}" "\n${heading}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${doc}/how-to-use.md has no section \"${heading}\"")
    endif()
  endforeach()
  if(text MATCHES "\n## (Layout|A package for Windows)\n")
    message(FATAL_ERROR "${doc}/how-to-use.md holds the README's section ${CMAKE_MATCH_1}")
  endif()
  file(READ ${doc}/copyright copyright)
  foreach(wanted "\nFiles: capstone/*\n" "\nFiles: gcc/libgcc/* gcc/libstdc++-v3/*\n" "\n GCC RUNTIME LIBRARY EXCEPTION\n")
    string(FIND "${copyright}" "${wanted}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${doc}/copyright does not hold \"${wanted}\"")
    endif()
  endforeach()
  string(REGEX MATCHALL "\nLicense: [^\n]+" licenses "${copyright}")
  foreach(license IN LISTS licenses)
    string(FIND "${copyright}" "${license}\n " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${doc}/copyright has no text for${license}")
    endif()
  endforeach()

elseif(CHECK STREQUAL "tarball")
  run(listing ignored ${CMAKE_COMMAND} -E env TZ=UTC tar -tvzf ${TARBALL} --full-time --numeric-owner)
  get_filename_component(top ${TARBALL} NAME)
  string(REGEX REPLACE "\\.tar\\.gz$" "" top ${top})
  expect_listing("${listing}" ${top}/bin/${name})

  set(unpacked ${SCRATCH}/tarball)
  file(MAKE_DIRECTORY ${unpacked})
  run(ignored ignored tar -xzf ${TARBALL} -C ${unpacked})
  file(GLOB tops RELATIVE ${unpacked} ${unpacked}/*)
  if(NOT tops STREQUAL top)
    message(FATAL_ERROR "the tarball does not hold the one folder ${top}: ${tops}")
  endif()
  set(usr ${SCRATCH}/deb-root/usr)
  run(ignored ignored dpkg-deb -x ${DEB} ${SCRATCH}/deb-root)
  file(GLOB_RECURSE in_tarball RELATIVE ${unpacked}/${top} ${unpacked}/${top}/*)
  file(GLOB_RECURSE in_deb RELATIVE ${usr} ${usr}/*)
  list(REMOVE_ITEM in_deb share/lintian/overrides/${name})
  list(SORT in_tarball)
  list(SORT in_deb)
  if(NOT in_tarball STREQUAL in_deb)
    message(FATAL_ERROR "the tarball holds [${in_tarball}], the .deb's usr/ [${in_deb}]")
  endif()
  foreach(file IN LISTS in_deb)
    expect_same_files(${usr}/${file} ${unpacked}/${top}/${file})
  endforeach()

  run(said ignored ${unpacked}/${top}/bin/${name} --version)
  if(NOT said STREQUAL "${name} ${VERSION}\n")
    message(FATAL_ERROR "the tarball's ${name} --version prints \"${said}\", not \"${name} ${VERSION}\"")
  endif()

elseif(CHECK STREQUAL "again")
  file(COPY ${DEB} ${TARBALL} DESTINATION ${SCRATCH})
  run(ignored ignored sh -c "umask 0077 && exec \"$@\"" sh ${CMAKE_COMMAND} --build ${BUILD} --target package)
  foreach(package ${DEB} ${TARBALL})
    get_filename_component(file ${package} NAME)
    expect_same_files(${SCRATCH}/${file} ${package})
  endforeach()

else()
  message(FATAL_ERROR "CHECK=${CHECK}: not one of lintian, deb, tarball, again")
endif()
