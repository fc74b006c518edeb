# orrelin_add_device_family(<target> SOURCES a.cpp ... [LIBS x ...])
#   One device family of the service: its object, request logic and handler table, in the
#   folder that calls this. The library links the service base (orrelin_base), the device
#   interfaces and the binding layer, never the service core; the core links every family.
function(orrelin_add_device_family target)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${F_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC orrelin_base orrelin_device_api orrelin_binding ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORRELIN_SERVICE_LIBRARIES ${target})
endfunction()
