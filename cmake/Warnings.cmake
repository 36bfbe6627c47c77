# Warning flags for our own targets only; third-party headers come in as system includes.
function(xqz_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Wno-missing-field-initializers)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A local hiding another local or a parameter; clang has no flag limited to locals.
        target_compile_options(${target} PRIVATE -Wshadow=local)
    endif()
    if(XQZ_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
