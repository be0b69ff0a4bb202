# What `cmake --install` puts beside the programs, and the Debian package
# `cpack -G DEB` makes from exactly that.
#
# Manual pages: every man/*.1 gets the project version in place of
# @PROJECT_VERSION@, is compressed with `gzip -9n` at build time (no name, no
# time stamp: the same bytes on every build, as Debian's policy asks) and is
# installed as share/man/man1/<page>.1.gz. The pages are built with the
# gleaner target, so building only the program is enough for an install.
find_program(GLEANER_GZIP gzip REQUIRED)
file(GLOB GLEANER_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
set(GLEANER_MAN_GZ)
foreach(page IN LISTS GLEANER_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  set(roff ${CMAKE_BINARY_DIR}/man/${name})
  set(gz ${roff}.gz)
  configure_file(${page} ${roff} @ONLY)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${GLEANER_GZIP} -9nc ${roff} > ${gz}
    DEPENDS ${roff}
    COMMENT "Compressing manual page ${name}"
    VERBATIM)
  list(APPEND GLEANER_MAN_GZ ${gz})
endforeach()
add_custom_target(gleaner_man ALL DEPENDS ${GLEANER_MAN_GZ})
add_dependencies(gleaner gleaner_man)
install(FILES ${GLEANER_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# share/doc/gleaner: the README, the third-party notices and the copyright
# file in Debian's machine-readable format.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/THIRD_PARTY_NOTICES.md
              ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---------------------------------------------------------------------------
# The Debian package: gleaner_<version>_<arch>.deb, installing under /usr.
# Make it from a Release build without tests and benchmarks:
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DGLEANER_TESTS=OFF -DGLEANER_BENCH=OFF
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
set(CPACK_PACKAGE_NAME gleaner)
set(CPACK_PACKAGE_VENDOR "Gleaner developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reports a PDF file's page count or extracts its text")
set(CPACK_PACKAGE_DESCRIPTION
    "Gleaner is a command-line program, made to be started by other programs\n"
    "and batch scripts, that reads a PDF document and reports its page count\n"
    "or extracts its text (laid-out lines, text records or records with their\n"
    "positions) into a UTF-16 file or the clipboard, or writes a change hash\n"
    "instead. The result code is printed as a one-line result. It runs on a\n"
    "PDF engine of its own.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(GLEANER_PACKAGE_MAINTAINER "Gleaner developers <gleaner@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLEANER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A static program needs nothing at run time; a dynamic one gets its
# library packages from dpkg-shlibdeps (package dpkg-dev).
if(GLEANER_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The clipboard tools are used when present.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wl-clipboard | xclip | xsel")
set(CPACK_GENERATOR DEB)
include(CPack)
