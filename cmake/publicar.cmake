# publicar: the maker's tool that makes keys and signs and publishes
# packages. It uses libsodium; the installer itself never links it.
find_library(SODIUM_BIBLIOTECA sodium)
find_path(SODIUM_CABECALHOS sodium.h)
if(SODIUM_BIBLIOTECA AND SODIUM_CABECALHOS)
  add_library(sodium UNKNOWN IMPORTED)
  set_target_properties(sodium PROPERTIES
                        IMPORTED_LOCATION ${SODIUM_BIBLIOTECA}
                        INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_CABECALHOS})

  file(GLOB PUBLICAR_FONTES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/publicar/*.cpp)
  add_executable(publicar ${PUBLICAR_FONTES})
  target_link_libraries(publicar PRIVATE nucleo sodium)
  target_compile_definitions(publicar PRIVATE VERSAO_DO_PUBLICAR="${PROJECT_VERSION}")
  set_target_properties(publicar PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
else()
  message(STATUS "libsodium não encontrada (pacote libsodium-dev): publicar não será compilado")
endif()
