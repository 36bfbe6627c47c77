# The build identifier is the short git commit of the tree (seven hex digits), fixed at configure
# time; outside a git checkout it is seven zeros.
find_package(Git QUIET)
set(XQZ_BUILD_ID "0000000")
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE _xqz_git_id OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _xqz_git_rc ERROR_QUIET)
    if(_xqz_git_rc EQUAL 0 AND _xqz_git_id MATCHES "^[0-9a-f]+$")
        string(SUBSTRING "${_xqz_git_id}" 0 7 XQZ_BUILD_ID)
    endif()
endif()
set(XQZ_FILE_VERSION "${PROJECT_VERSION}")
