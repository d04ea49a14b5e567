# The driver's HII string package lists: driver/ui/strings/*.strings are turned
# into one generated C++ source (the StringPackageArray form) by qxbds_strgen,
# a host program built here. Included by CMakeLists.txt before the driver
# library is defined; appends to QXBDS_GENERATED_DRIVER_SOURCES.

file(GLOB QXBDS_STRGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/strgen/*.cpp)
add_executable(qxbds_strgen ${QXBDS_STRGEN_SOURCES})
target_include_directories(qxbds_strgen PRIVATE ${CMAKE_SOURCE_DIR})
# A build tool: the sanitizer and fuzzer instrumentation of the tree is not
# meant for it (fuzzer-no-link would leave it without its runtime).
set_property(TARGET qxbds_strgen PROPERTY COMPILE_OPTIONS ${QXBDS_WARNING_FLAGS})
set_property(TARGET qxbds_strgen PROPERTY LINK_OPTIONS "")

file(GLOB QXBDS_STRING_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/driver/ui/strings/*.strings)
list(SORT QXBDS_STRING_SOURCES)
set(QXBDS_STRING_PACKAGES_CPP ${CMAKE_BINARY_DIR}/generated/driver/ui/StringPackageArrays.cpp)
add_custom_command(
  OUTPUT ${QXBDS_STRING_PACKAGES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/driver/ui
  COMMAND qxbds_strgen -o ${QXBDS_STRING_PACKAGES_CPP} ${QXBDS_STRING_SOURCES}
  DEPENDS qxbds_strgen ${QXBDS_STRING_SOURCES}
  COMMENT "Generating the driver's string packages"
  VERBATIM)
list(APPEND QXBDS_GENERATED_DRIVER_SOURCES ${QXBDS_STRING_PACKAGES_CPP})
