# A program to hand to users of other Linux computers: the C++ runtime
# linked in, symbols stripped, so it needs only the C library and the loader.
option(INSTALADOR_DISTRIBUIVEL "Liga o runtime de C++ estaticamente e remove os símbolos" OFF)
if(INSTALADOR_DISTRIBUIVEL)
  target_link_options(instalador PRIVATE -static-libstdc++ -static-libgcc -s -Wl,--as-needed)
  target_compile_options(nucleo PRIVATE -Os)
  target_compile_options(principal PRIVATE -Os)
endif()
