# Strict warnings for our own targets only (never for Qt or GoogleTest headers).
function(brevix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
