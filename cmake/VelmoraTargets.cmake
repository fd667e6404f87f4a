# Shared compile settings for every Velmora target.
function(velmora_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Qt's signal/slot keywords clash with other libraries' identifiers.
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# The moc step of an existing build does not notice a newly globbed header.
# When the list of a target's files changes, drop its moc timestamp so that
# the next build scans again.
function(velmora_rerun_moc_on_new_files target files)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${files}")
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# A library made of every source below its folder; new files are picked up
# without editing any CMake list. A module that has no sources yet is an
# interface library so that its dependants still link.
function(velmora_add_module target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  velmora_rerun_moc_on_new_files(${target} "${sources};${headers}")
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS})
  velmora_target_defaults(${target})
  if(ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# One test executable per folder of tests: every .cpp in the folder, linked
# with the shared test support and GoogleTest's main.
function(velmora_add_test_area name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  velmora_rerun_moc_on_new_files(${name} "${sources}")
  target_link_libraries(${name} PRIVATE VelmoraTestSupport ${ARGN})
  velmora_target_defaults(${name})
  target_precompile_headers(${name} REUSE_FROM VelmoraTestSupport)
  # Tests that start their own sound server or desktop run one at a time:
  # under a loaded machine two of them starve each other's real-time audio.
  set(lock)
  if(name MATCHES "live_tests$")
    set(lock RESOURCE_LOCK velmora-live-desktop)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 ${lock})
endfunction()
