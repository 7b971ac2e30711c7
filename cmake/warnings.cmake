# Strict warnings for our own targets only (never for Qt or GoogleTest headers).
# GCC 12 reports false -Wrestrict hits inside std::string at -O3; they stay
# visible but do not fail the build.
function(brevix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
endfunction()
