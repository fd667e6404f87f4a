# Shared compile settings for every Velmora target.
function(velmora_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # Plain IEEE arithmetic everywhere: no fused multiply-add, which some
  # targets (arm64) would otherwise emit and which changes results that are
  # rounded up afterwards (1.1 x 3000 must stay just above 3300).
  target_compile_options(${target} PRIVATE -ffp-contract=off)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12's optimiser reports optionals and variants of Qt strings as
    # "maybe uninitialized", and std::string appends as overflowing, where
    # they are not; the warnings stay visible.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow)
    endif()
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

# An include tree: a folder under the build tree that holds links to the
# source folders a target may include and nothing else, so that an #include
# of anything outside them fails to compile. `paths` are relative to src/
# ("VelmoraBase", "VelmoraTrovik/audio").
function(velmora_include_tree name paths out)
  set(tree ${CMAKE_BINARY_DIR}/include-trees/${name})
  file(REMOVE_RECURSE ${tree})
  foreach(path ${paths})
    get_filename_component(parent ${tree}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${tree}/${path} SYMBOLIC)
  endforeach()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

# A library made of every source below its folder; new files are picked up
# without editing any CMake list. A module that has no sources yet is an
# interface library so that its dependants still link. It sees its own
# headers and those of the modules in SEES; its dependants see the same.
function(velmora_add_module target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PCH;SEES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  velmora_include_tree(${target} "${target};${ARG_SEES}" tree)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${tree})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  velmora_rerun_moc_on_new_files(${target} "${sources};${headers}")
  target_include_directories(${target} PUBLIC ${tree})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS})
  velmora_target_defaults(${target})
  if(ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# Reads the layer map of docs/architecture.md (the ```layers block) into
# VELMORA_AREAS (bottom up, planned areas left out) and, for each area,
# VELMORA_AREA_<area>_DEPENDS (planned areas left out) and
# VELMORA_AREA_<area>_PLATFORM. An area whose sub-folders are ordered in the
# ```layers-inside block gets VELMORA_AREA_<area>_INNER (its sub-folders,
# bottom up) and, for each, VELMORA_AREA_<area>_<folder>_DEPENDS; a folder
# marked "(views)" in its comment gets VELMORA_AREA_<area>_<folder>_VIEWS, and
# its area VELMORA_AREA_<area>_VIEWS. A line `<area>/:` is the area's own
# top level, above its sub-folders: VELMORA_AREA_<area>_TOP is set and
# VELMORA_AREA_<area>_TOP_DEPENDS holds the sub-folders it names.
function(velmora_read_layer_map path)
  file(STRINGS ${path} lines)
  set(inside "")
  set(areas "")
  set(planned "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "```layers" OR line STREQUAL "```layers-inside")
      string(SUBSTRING "${line}" 3 -1 inside)
      continue()
    endif()
    if(NOT inside)
      continue()
    endif()
    if(line STREQUAL "```")
      set(inside "")
      continue()
    endif()
    if(inside STREQUAL "layers-inside")
      string(FIND "${line}" "#" hash)
      set(comment "")
      if(hash GREATER_EQUAL 0)
        string(SUBSTRING "${line}" ${hash} -1 comment)
        string(SUBSTRING "${line}" 0 ${hash} line)
      endif()
      if(line MATCHES "^[ ]*([a-z]+)/:(.*)$")
        set(area ${CMAKE_MATCH_1})
        string(REGEX REPLACE "[ ]+" ";" words "${CMAKE_MATCH_2}")
        list(REMOVE_ITEM words "")
        set(VELMORA_AREA_${area}_TOP TRUE PARENT_SCOPE)
        set(VELMORA_AREA_${area}_TOP_DEPENDS ${words} PARENT_SCOPE)
        continue()
      endif()
      if(NOT line MATCHES "^[ ]*([a-z]+)/([a-z]+):(.*)$")
        continue()
      endif()
      set(area ${CMAKE_MATCH_1})
      set(folder ${CMAKE_MATCH_2})
      string(REGEX REPLACE "[ ]+" ";" words "${CMAKE_MATCH_3}")
      list(REMOVE_ITEM words "")
      list(APPEND VELMORA_AREA_${area}_INNER ${folder})
      set(VELMORA_AREA_${area}_INNER ${VELMORA_AREA_${area}_INNER} PARENT_SCOPE)
      set(VELMORA_AREA_${area}_${folder}_DEPENDS ${words} PARENT_SCOPE)
      if(comment MATCHES "\\(views\\)")
        set(VELMORA_AREA_${area}_VIEWS TRUE PARENT_SCOPE)
        set(VELMORA_AREA_${area}_${folder}_VIEWS TRUE PARENT_SCOPE)
      endif()
      continue()
    endif()
    string(FIND "${line}" "#" hash)
    set(comment "")
    if(hash GREATER_EQUAL 0)
      string(SUBSTRING "${line}" ${hash} -1 comment)
      string(SUBSTRING "${line}" 0 ${hash} line)
    endif()
    if(NOT line MATCHES "^[ ]*([a-z]+):(.*)$")
      continue()
    endif()
    set(area ${CMAKE_MATCH_1})
    string(REGEX REPLACE "[ ]+" ";" words "${CMAKE_MATCH_2}")
    if(comment MATCHES "\\(planned\\)")
      list(APPEND planned ${area})
      continue()
    endif()
    set(depends "")
    set(platform FALSE)
    foreach(word IN LISTS words)
      if(word STREQUAL "platform")
        set(platform TRUE)
      elseif(NOT word STREQUAL "" AND NOT word IN_LIST planned)
        list(APPEND depends ${word})
      endif()
    endforeach()
    list(APPEND areas ${area})
    set(VELMORA_AREA_${area}_DEPENDS ${depends} PARENT_SCOPE)
    set(VELMORA_AREA_${area}_PLATFORM ${platform} PARENT_SCOPE)
  endforeach()
  set(VELMORA_AREAS ${areas} PARENT_SCOPE)
endfunction()

# One area of the application module: an object library of every source
# below src/VelmoraTrovik/<area>/ that sees only its own headers, those of
# the areas in DEPENDS, the base modules and, with PLATFORM, the platform
# module. An #include the layer map does not allow fails to compile.
# With FOLDER (a sub-folder of the area, "store") the target holds only that
# sub-folder, VelmoraTrovik_<area>_<folder>, and sees besides the sub-folders
# of the area in INNER. With NO_WIDGETS the target is built without Qt's
# widgets, so that a widget header it includes, directly or through another
# header, fails to compile. With TOP the target holds only the files directly
# in the area's folder, sees those headers and the sub-folders in INNER.
function(velmora_add_area area)
  cmake_parse_arguments(ARG "PLATFORM;NO_WIDGETS;TOP" "PCH_FROM;FOLDER" "DEPENDS;INNER" ${ARGN})
  set(own ${area})
  set(target VelmoraTrovik_${area})
  if(ARG_FOLDER)
    set(own ${area}/${ARG_FOLDER})
    set(target VelmoraTrovik_${area}_${ARG_FOLDER})
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/src/VelmoraTrovik/${own})
  if(ARG_TOP)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    set(paths "")
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      list(APPEND paths VelmoraTrovik/${own}/${name})
    endforeach()
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
    set(paths VelmoraTrovik/${own})
  endif()
  foreach(folder ${ARG_INNER})
    list(APPEND paths VelmoraTrovik/${area}/${folder})
  endforeach()
  foreach(dependency ${ARG_DEPENDS})
    list(APPEND paths VelmoraTrovik/${dependency})
  endforeach()
  set(libs VelmoraRecords Qt6::Widgets Qt6::Multimedia Qt6::DBus QCoro6::Core QCoro6::Network)
  if(ARG_NO_WIDGETS)
    list(REMOVE_ITEM libs Qt6::Widgets)
    list(APPEND libs Qt6::Gui)
  endif()
  if(ARG_PLATFORM)
    list(APPEND libs VelmoraPlatform)
  endif()
  velmora_include_tree(${target} "${paths}" tree)
  add_library(${target} OBJECT ${sources} ${headers})
  velmora_rerun_moc_on_new_files(${target} "${sources};${headers}")
  target_include_directories(${target} PRIVATE ${tree})
  target_link_libraries(${target} PUBLIC ${libs})
  velmora_target_defaults(${target})
  if(ARG_PCH_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_PCH_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${VELMORA_COMMON_PCH})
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
  # Instrumented by the sanitizers, a test runs several times slower.
  set(timeout 120)
  if(VELMORA_SANITIZERS)
    set(timeout 600)
  endif()
  # A real model recognising minutes of speech, or a runtime installed from
  # the package index, takes minutes on two loaded cores.
  if(name MATCHES "^[a-z]+_real")
    set(timeout 900)
  endif()
  # A private desktop run gives its cases a time of their own and, when that
  # passes, stops them and prints what they wrote; ctest's limit for the run
  # must leave it that time and its desktop's start and end, or a slow run
  # under load is killed without a word before its own time is up.
  if(name MATCHES "live_tests$")
    set(longest_run_ms 90000)
    foreach(source ${sources})
      file(READ ${source} text)
      string(REGEX MATCHALL "expectAllPassInside\\([^;]*,[ \t\r\n]*[0-9]+[ \t\r\n]*,[ \t\r\n]*[0-9]+\\)"
        runs "${text}")
      foreach(run ${runs})
        string(REGEX REPLACE "^.*,[ \t\r\n]*([0-9]+)\\)$" "\\1" run_ms "${run}")
        if(run_ms GREATER longest_run_ms)
          set(longest_run_ms ${run_ms})
        endif()
      endforeach()
    endforeach()
    math(EXPR run_limit "${longest_run_ms} / 1000 + 60")
    if(VELMORA_SANITIZERS)
      math(EXPR run_limit "${run_limit} * 3")
    endif()
    if(run_limit GREATER timeout)
      set(timeout ${run_limit})
    endif()
  endif()
  # The cases a private desktop run starts inside itself (the filters its
  # run test and its target windows are started with) skip everywhere else;
  # they are left out of ctest's list, and their run test checks their count.
  set(inside)
  if(name MATCHES "live_tests$")
    foreach(source ${sources})
      file(READ ${source} text)
      string(REGEX MATCHALL
        "(expectAllPassInside\\([ \t\r\n]*QStringLiteral\\(\"[^\"]+\"|start\\(QStringLiteral\\(\"[A-Za-z0-9_]+\\.\\*\"|\"--gtest_filter=[^\"]+\")"
        starts "${text}")
      foreach(start ${starts})
        string(REGEX REPLACE "^.*\"(--gtest_filter=)?([^\"]+)\"$" "\\2" filter "${start}")
        string(REPLACE ":" ";" filter "${filter}")
        list(APPEND inside ${filter})
      endforeach()
    endforeach()
    # A new run test is seen without a fresh configure.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  endif()
  set(filter)
  if(inside)
    list(REMOVE_DUPLICATES inside)
    list(JOIN inside ":" inside)
    set(filter TEST_FILTER "-${inside}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 ${filter}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout} ${lock})
  # Each case carries its executable's name as a label (ctest -L picks an
  # area), and gallery sheets (a case named for its gallery renders pictures
  # into <build>/gallery/) the label "gallery" besides, so the suite can time
  # them apart from the cases that assert behaviour. The cases of an area
  # named real… (trovik_realspeech_tests) run against real models and servers
  # that tests/support/peers/prepare.sh makes: they carry "realpeers" and run
  # after the others.
  # The cases VELMORA_LONG_TEST_CASES names get VELMORA_LONG_TEST_TIMEOUT.
  set(labels ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  list(JOIN VELMORA_LONG_TEST_CASES "|" long_cases)
  if(NOT long_cases)
    set(long_cases "^$")
  endif()
  set(long_timeout ${VELMORA_LONG_TEST_TIMEOUT})
  if(VELMORA_SANITIZERS)
    math(EXPR long_timeout "${long_timeout} * 3")
  endif()
  file(CONFIGURE OUTPUT ${labels} CONTENT [[
foreach(test IN LISTS @name@_TESTS)
  if("@name@" MATCHES "^[a-z]+_real")
    set_tests_properties("${test}" PROPERTIES LABELS "@name@;realpeers")
  elseif(test MATCHES "[Gg]allery")
    set_tests_properties("${test}" PROPERTIES LABELS "@name@;gallery")
  else()
    set_tests_properties("${test}" PROPERTIES LABELS "@name@")
  endif()
  if(test MATCHES "@long_cases@")
    set_tests_properties("${test}" PROPERTIES TIMEOUT @long_timeout@)
  endif()
endforeach()
]] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
endfunction()
