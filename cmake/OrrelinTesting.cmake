include(GoogleTest)

# Tests whose executables also run under ThreadSanitizer (label "tsan").
add_custom_target(tsan_tests)

# orrelin_add_gtest(NAME SOURCES a.cpp b.cpp LIBS x y [TSAN] [SERVICE])
#   TSAN:    also run under ThreadSanitizer (scripts/test.sh builds `tsan_tests`).
#   SERVICE: starts the service or binds its fixed ports and socket files, so it
#            never runs in parallel with another such test.
function(orrelin_add_gtest name)
  cmake_parse_arguments(T "TSAN;SERVICE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORRELIN_BIN_DIR="${CMAKE_BINARY_DIR}/bin" ORRELIN_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
    ORRELIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels "")
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${name})
  endif()
  set(props "")
  if(T_SERVICE)
    list(APPEND labels service)
    set(props RESOURCE_LOCK orrelin_service)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "${labels}" ${props})
endfunction()
