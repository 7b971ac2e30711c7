# Manual pages, AppStream metadata, the package's documents and the Debian
# package (cpack -G DEB, see scripts/package). Included last by the top
# CMakeLists.txt, so that every program target and install rule exists.

set(BREVIX_PACKAGE_NAME qarm-brevix)
set(BREVIX_PACKAGE_MAINTAINER "qarm_brevix developers <qarm-brevix@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")
set(BREVIX_APPSTREAM_ID org.qarm_brevix.qarm_brevix)
set(BREVIX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(BREVIX_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

# The date of this version in the changelog and the metadata. It follows
# SOURCE_DATE_EPOCH (scripts/package sets it from the last commit), so the
# same source makes the same package.
string(TIMESTAMP BREVIX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP BREVIX_RELEASE_DATE "%Y-%m-%d" UTC)

find_program(BREVIX_GZIP gzip REQUIRED)

# brevix_compressed(SOURCE OUT_VAR): SOURCE (a configured file in the build
# tree) compressed as Debian wants it: gzip -9, without name or time stamp,
# so that the file is the same in every build.
function(brevix_compressed source out_var)
  add_custom_command(OUTPUT ${source}.gz
    COMMAND ${BREVIX_GZIP} -9nkf ${source}
    DEPENDS ${source}
    VERBATIM)
  set(${out_var} ${source}.gz PARENT_SCOPE)
endfunction()

# Manual pages: one for each program this build makes. A program added
# later (qarm_flash from cli/) gets its page installed as soon as its target
# exists; its page is packaging/man/<program>.1.in.
set(brevix_man_pages)
foreach(program qarm_brevix qarm_mkud qarm_flash)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${BREVIX_PACKAGING_OUT}/man/${program}.1)
  configure_file(${BREVIX_PACKAGING_DIR}/man/${program}.1.in ${page} @ONLY)
  brevix_compressed(${page} compressed_page)
  list(APPEND brevix_man_pages ${compressed_page})
endforeach()
add_custom_target(brevix_man_pages ALL DEPENDS ${brevix_man_pages})
install(FILES ${brevix_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# AppStream metadata, so that software centres list the program.
if(TARGET qarm_brevix)
  set(BREVIX_METAINFO_BINARIES "")
  foreach(program qarm_brevix qarm_flash qarm_mkud)
    if(TARGET ${program})
      string(APPEND BREVIX_METAINFO_BINARIES "    <binary>${program}</binary>\n")
    endif()
  endforeach()
  set(BREVIX_METAINFO ${BREVIX_PACKAGING_OUT}/${BREVIX_APPSTREAM_ID}.metainfo.xml)
  configure_file(${BREVIX_PACKAGING_DIR}/metainfo/${BREVIX_APPSTREAM_ID}.metainfo.xml.in
                 ${BREVIX_METAINFO} @ONLY)
  install(FILES ${BREVIX_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The package's copyright and changelog, where Debian looks for them.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BREVIX_PACKAGE_MAINTAINER}")
configure_file(${BREVIX_PACKAGING_DIR}/debian/changelog.in ${BREVIX_PACKAGING_OUT}/doc/changelog @ONLY)
brevix_compressed(${BREVIX_PACKAGING_OUT}/doc/changelog compressed_changelog)
add_custom_target(brevix_package_docs ALL DEPENDS ${compressed_changelog})
# Each package has its own copy, as Debian wants.
set(BREVIX_DEV_PACKAGE_NAME ${BREVIX_PACKAGE_NAME}-dev)
install(FILES ${BREVIX_PACKAGING_DIR}/debian/copyright ${compressed_changelog}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${BREVIX_PACKAGE_NAME})
install(FILES ${BREVIX_PACKAGING_DIR}/debian/copyright ${compressed_changelog}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${BREVIX_DEV_PACKAGE_NAME} COMPONENT ${BREVIX_DEV_COMPONENT})
install(FILES ${BREVIX_PACKAGING_DIR}/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${BREVIX_PACKAGE_NAME})

# The Debian packages, one for each install component: qarm-brevix with the
# programs and the versioned libraries, qarm-brevix-dev with what building
# against the libraries takes. The main package's dependencies come from
# the binaries (dpkg-shlibdeps), plus qt6-qpa-plugins, Qt's platform
# plugins, which Qt loads rather than links (dpkg-shlibdeps cannot see them)
# and libqt6gui6 only recommends; Debian 12's libqt6gui6 still carries the
# xcb and offscreen plugins itself, so there it adds little. The programs
# run the sound player, the viewer and a Chinese Song face when they are
# there, so those are recommended. The shlibs file names the public
# libraries only (the private ones are nobody else's to link); the ldconfig
# trigger updates the loader's cache, and the maintainer scripts let udev
# apply the CH341A, CH347 and FTDI rules to a plugged-in programmer.
# The windows draw Latin text in DejaVu Sans, which tells l from 1 and O
# from 0, so its font package is a dependency too.
set(BREVIX_RUNTIME_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
configure_file(${BREVIX_PACKAGING_DIR}/debian/shlibs.in ${BREVIX_PACKAGING_OUT}/control/shlibs @ONLY)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime ${BREVIX_DEV_COMPONENT})
set(CPACK_PACKAGE_NAME ${BREVIX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "qarm_brevix developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${BREVIX_PACKAGE_NAME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${BREVIX_RUNTIME_DEPENDS}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "alsa-utils, fonts-arphic-uming, xdg-utils")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${BREVIX_PACKAGING_OUT}/control/shlibs
  ${BREVIX_PACKAGING_DIR}/debian/triggers
  ${BREVIX_PACKAGING_DIR}/debian/postinst
  ${BREVIX_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "programmer for 25-series SPI flash chips
Reads, edits, burns and verifies 25-series serial (SPI) flash chips through a
CH341A or CH347 USB programmer (CH347T, CH347F) or a simulated one.
qarm_brevix opens a raw image in a hex view for editing, then erases,
empty-checks, burns, reads back and verifies the chip, or does all of it in
one Auto pass, and logs every change it saves. qarm_flash does the same from
the command line, for scripts and production lines, on one programmer or on
every one attached at once. qarm_mkud writes the product data file the
window program needs.
.
Also contains the communication library libcomm (serial, parallel and USB
channels behind one handle) and the message library libtovrel; their C
headers and pkg-config files are in ${BREVIX_DEV_PACKAGE_NAME}.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${BREVIX_DEV_PACKAGE_NAME})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${BREVIX_PACKAGE_NAME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "development files of the qarm_brevix libraries
The C headers, pkg-config files (comm, tovrel, brevix_platform) and
unversioned links for building programs against libcomm, the communication
library of qarm_brevix (serial, parallel and USB channels behind one
handle), and the message library libtovrel, with the headers of the device
libraries libostrave and libEasyUSB.")
include(CPack)
