# Runs the build's release source check on -DSITE, -DKEY and -DBUILD and
# says "release source accepted" when it passes.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/VelmoraReleaseSource.cmake)
velmora_check_release_source("${SITE}" "${KEY}" "${BUILD}")
message(STATUS "release source accepted")
