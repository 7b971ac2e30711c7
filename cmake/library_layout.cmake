# Names, versions and places of our shared libraries.
#
# Each library's SONAME carries the ABI major (libcomm.so.1); the file carries
# the full project version, and the unversioned link (libcomm.so) serves
# linkers, pkg-config users and the program, which loads its device library
# by the plain name libostrave.so.
#
# libcomm and libtovrel are public: headers, pkg-config, the system library
# folder. libbrevix_platform stays beside them because C callers of libcomm
# link its message loop. libostrave and libEasyUSB serve only our programs and
# libcomm, so they live in a private folder below the library folder, where
# nothing else on the system can take their names.
set(BREVIX_ABI_MAJOR 1)
set(BREVIX_PRIVATE_LIBDIR_NAME qarm_brevix)
set(BREVIX_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${BREVIX_PRIVATE_LIBDIR_NAME})

# What an install puts where, as the Debian packages split it: the programs,
# their data and the versioned libraries are the default component
# (qarm-brevix); headers, pkg-config files and the unversioned links the
# linker needs are BREVIX_DEV_COMPONENT (qarm-brevix-dev). libostrave's
# unversioned link is no development file: the programs load that name.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
set(BREVIX_DEV_COMPONENT dev)

# brevix_versioned_library(target PUBLIC|PRIVATE)
# Versions the library and gives it the run path that finds its neighbours
# in an installed tree wherever the tree is put: a public library reaches the
# private folder below it (libcomm links libEasyUSB; libbrevix_platform's
# dlopen finds libostrave), a private one the public folder above it. In the
# build tree every library sits in one folder, which $ORIGIN covers.
function(brevix_versioned_library target kind)
  if(kind STREQUAL "PUBLIC")
    set(run_path "$ORIGIN;$ORIGIN/${BREVIX_PRIVATE_LIBDIR_NAME}")
  elseif(kind STREQUAL "PRIVATE")
    set(run_path "$ORIGIN;$ORIGIN/..")
  else()
    message(FATAL_ERROR "brevix_versioned_library(${target} ${kind}): PUBLIC or PRIVATE")
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${BREVIX_ABI_MAJOR}
    INSTALL_RPATH "${run_path}")
endfunction()
