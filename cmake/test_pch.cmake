# GoogleTest's headers, precompiled once and reused by every test program.
# Only with Clang, where it takes about a third off compiling a test at -O0
# (the sanitizer builds). GCC at -O2 gains under a tenth, and with a
# precompiled header it inlines differently enough that its false
# -Warray-bounds reports inside the standard library appear.
#
# A precompiled header serves only programs built with the same code model
# and macros, so it goes to the test executables that link GoogleTest and
# not Qt (Qt's programs are position independent code, not PIE).

function(brevix_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    brevix_targets_below(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(brevix_share_test_pch holder_source)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  brevix_targets_below(${CMAKE_CURRENT_SOURCE_DIR} targets)
  add_executable(brevix_test_pch ${holder_source})
  target_link_libraries(brevix_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(brevix_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT links MATCHES "GTest::" OR links MATCHES "Qt6::")
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM brevix_test_pch)
  endforeach()
endfunction()
