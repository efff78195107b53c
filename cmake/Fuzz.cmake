# Fuzz targets of the native build. With DESINSTALADOR_FUZZ (clang) they are
# libFuzzer programs for `make fuzz`; otherwise each replays its seed corpus
# once as a test of the normal suite.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" corpus ${name})
  if(DESINSTALADOR_FUZZ)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE desinstalador_core)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(BUILD_TESTING)
    add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay.cpp)
    target_link_libraries(${name}_replay PRIVATE desinstalador_core)
    add_test(NAME ${name}_corpus_posix
             COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${corpus})
  endif()
endforeach()
