# medidas: benchmarks that print figures (speed, memory); every
# tests/<subsystem>/*_bench.cpp goes into it. Built only when Google
# Benchmark is installed (package libbenchmark-dev); never run by ctest.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB MEDIDAS_FONTES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*/*_bench.cpp)
  if(MEDIDAS_FONTES)
    add_executable(medidas ${MEDIDAS_FONTES})
    target_link_libraries(medidas PRIVATE nucleo benchmark::benchmark_main)
    target_include_directories(medidas PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    set_target_properties(medidas PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
endif()
