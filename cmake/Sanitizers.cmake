# A separate build folder configured with -DVEMLO_SANITIZE=address,undefined runs the unit tests
# under AddressSanitizer and UndefinedBehaviorSanitizer.
if(VEMLO_SANITIZE)
    add_compile_options(-fsanitize=${VEMLO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VEMLO_SANITIZE})
endif()
