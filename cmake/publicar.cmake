# publicar: the maker's tool that makes keys and signs and publishes
# packages. It uses libsodium and zlib; the installer itself links neither.
find_package(ZLIB)
find_library(SODIUM_BIBLIOTECA sodium)
find_path(SODIUM_CABECALHOS sodium.h)
if(SODIUM_BIBLIOTECA AND SODIUM_CABECALHOS AND ZLIB_FOUND)
  add_library(sodium UNKNOWN IMPORTED)
  set_target_properties(sodium PROPERTIES
                        IMPORTED_LOCATION ${SODIUM_BIBLIOTECA}
                        INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_CABECALHOS})

  # The package's gzip members on their own, for the unit tests too.
  add_library(membros STATIC ${PROJECT_SOURCE_DIR}/tools/publicar/membros.cpp)
  target_include_directories(membros PUBLIC ${PROJECT_SOURCE_DIR}/tools/publicar)
  target_link_libraries(membros PUBLIC nucleo ZLIB::ZLIB)

  file(GLOB PUBLICAR_FONTES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/publicar/*.cpp)
  list(REMOVE_ITEM PUBLICAR_FONTES ${PROJECT_SOURCE_DIR}/tools/publicar/membros.cpp)
  add_executable(publicar ${PUBLICAR_FONTES})
  target_link_libraries(publicar PRIVATE nucleo sodium membros)
  target_compile_definitions(publicar PRIVATE VERSAO_DO_PUBLICAR="${PROJECT_VERSION}")
  set_target_properties(publicar PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
else()
  message(STATUS "libsodium ou zlib não encontrada (pacotes libsodium-dev e zlib1g-dev): publicar não será compilado")
endif()
