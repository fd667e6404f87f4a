# Builds one architecture probe as a test: cmake -DBUILD_DIR=... -DTARGET=...
# [-DDIAGNOSTIC=regex] -P build-probe.cmake.
#
# Without DIAGNOSTIC the probe must build. With it the probe must fail to
# build, and for that reason alone: the build reports at least one error and
# every error it reports matches DIAGNOSTIC. A probe that builds, or that
# fails for another reason (a member that is gone, a header it cannot find, a
# warning made an error), fails its test, so a probe cannot go on passing once
# the code it was written against changes under it.
if(NOT BUILD_DIR OR NOT TARGET)
  message(FATAL_ERROR "build-probe.cmake needs BUILD_DIR and TARGET")
endif()

# In the C locale the compiler quotes names with plain apostrophes.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# Colours, if the compiler adds them, are no part of the diagnostic.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[0-9;]*[mK]" "" output "${output}")

if(NOT DEFINED DIAGNOSTIC OR DIAGNOSTIC STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} must build but failed:\n${output}")
  endif()
  message(STATUS "${TARGET} builds")
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} must fail with \"${DIAGNOSTIC}\" but built")
endif()
string(REPLACE ";" "," output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(errors "")
set(others "")
foreach(line IN LISTS lines)
  if(line MATCHES "(^|[ :])(fatal )?error:")
    list(APPEND errors "${line}")
    if(NOT line MATCHES "${DIAGNOSTIC}")
      list(APPEND others "${line}")
    endif()
  endif()
endforeach()
if(NOT errors)
  message(FATAL_ERROR "${TARGET} must fail with \"${DIAGNOSTIC}\" but failed with no compiler error:\n${output}")
endif()
if(others)
  list(JOIN others "\n" others)
  message(FATAL_ERROR "${TARGET} must fail with \"${DIAGNOSTIC}\" alone but failed for another reason:\n${others}")
endif()
list(GET errors 0 first)
message(STATUS "${TARGET} is refused as it must be: ${first}")
