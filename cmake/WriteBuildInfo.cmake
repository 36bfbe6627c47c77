# Script run at build time: writes BuildInfo.h from its template with the commit the tree is at now.
# configure_file leaves the file untouched when its text is unchanged, so nothing recompiles then.
# Expects XQZ_GIT_EXECUTABLE, XQZ_SOURCE_DIR, XQZ_FILE_VERSION, XQZ_BUILDINFO_IN, XQZ_BUILDINFO_OUT.
include("${CMAKE_CURRENT_LIST_DIR}/GitBuildId.cmake")
xqz_git_build_id("${XQZ_GIT_EXECUTABLE}" "${XQZ_SOURCE_DIR}" XQZ_BUILD_ID)
configure_file("${XQZ_BUILDINFO_IN}" "${XQZ_BUILDINFO_OUT}" @ONLY)
