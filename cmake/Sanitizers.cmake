# A separate build folder configured with -DVEMLO_SANITIZE=address,undefined runs the unit tests
# under AddressSanitizer and UndefinedBehaviorSanitizer.
if(VEMLO_SANITIZE)
    add_compile_options(-fsanitize=${VEMLO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VEMLO_SANITIZE})
endif()

# Float division by zero is reported in the program's own code only: the framework divides by
# zero on purpose in places (and gets the infinities it wants).
function(vemlo_sanitize_own_sources)
    if(VEMLO_SANITIZE)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-fsanitize=float-divide-by-zero")
    endif()
endfunction()
