# Warning flags for our own targets only; third-party headers come in as system includes.
function(xqz_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Wno-missing-field-initializers)
    if(XQZ_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
