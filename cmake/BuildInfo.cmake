# The build identifier is the short git commit of the tree (seven hex digits); outside a git
# checkout it is seven zeros. It is taken at configure time here and renewed at every build by
# WriteBuildInfo.cmake (see src/CMakeLists.txt), so a new commit never keeps an old identifier.
include("${CMAKE_CURRENT_LIST_DIR}/GitBuildId.cmake")
find_package(Git QUIET)
set(XQZ_GIT_EXECUTABLE "")
if(GIT_FOUND)
    set(XQZ_GIT_EXECUTABLE "${GIT_EXECUTABLE}")
endif()
xqz_git_build_id("${XQZ_GIT_EXECUTABLE}" "${CMAKE_SOURCE_DIR}" XQZ_BUILD_ID)
set(XQZ_FILE_VERSION "${PROJECT_VERSION}")
