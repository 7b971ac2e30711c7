# Warnings for our own targets only (never for Qt or GoogleTest headers).
# They are errors only with BREVIX_WERROR, which CI turns on: a packager's
# or a user's build with another compiler or optimisation level shows them
# and still builds. GCC 12 reports false -Wrestrict hits inside std::string
# at -O3; they stay visible but never fail the build.
function(brevix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(BREVIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
  endif()
endfunction()
