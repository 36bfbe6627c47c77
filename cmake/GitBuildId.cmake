# xqz_git_build_id(<git> <source dir> <out var>): the short commit (seven hex digits) the source tree
# is at, or seven zeros outside a git checkout.
function(xqz_git_build_id git source_dir out_var)
    set(_id "0000000")
    if(git)
        execute_process(COMMAND "${git}" rev-parse --short=7 HEAD
                        WORKING_DIRECTORY "${source_dir}"
                        OUTPUT_VARIABLE _git_id OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE _git_rc ERROR_QUIET)
        if(_git_rc EQUAL 0 AND _git_id MATCHES "^[0-9a-f]+$")
            string(LENGTH "${_git_id}" _len)
            if(_len GREATER_EQUAL 7)
                string(SUBSTRING "${_git_id}" 0 7 _id)
            endif()
        endif()
    endif()
    set(${out_var} "${_id}" PARENT_SCOPE)
endfunction()
