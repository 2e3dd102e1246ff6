# Sanitizer builds are ordinary builds of the same targets with one cache
# value set (see CMakePresets.json).
if(CORVELLA_SANITIZE)
  add_compile_options(-fsanitize=${CORVELLA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CORVELLA_SANITIZE})
endif()
