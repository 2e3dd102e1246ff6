# Every target of ours gets the same warnings; CI turns them into errors.
add_library(corvella_warnings INTERFACE)
target_compile_options(corvella_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                   -Wno-missing-field-initializers)
if(CORVELLA_WERROR)
  target_compile_options(corvella_warnings INTERFACE -Werror)
endif()
