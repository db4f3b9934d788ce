# Warnings for the program's own code (the JUCE modules compile with their own settings).
function(vemlo_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
        -Wcast-align -Woverloaded-virtual -Wno-unused-parameter)
endfunction()

# No fused multiply-add and no fast-math: the analysis relies on a fixed float summation order.
add_compile_options(-ffp-contract=off)
