#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// At most limite bytes from the start of the file, raw; "" when it cannot
// be read. The cap keeps a huge file, or a device in its place, out of memory.
std::string lerArquivo(const std::filesystem::path& arquivo, size_t limite = 1 << 20);
// The same from an open descriptor, from where it stands.
std::string lerDescritor(int fd, size_t limite);

// Without leading and trailing white space (C locale isspace).
std::string aparado(std::string s);

// Without leading and trailing spaces, double quotes and single quotes:
// terminals often paste a dragged folder wrapped in quotes.
std::string semAspas(std::string s);

// Standard base64 alphabet; the first "=" ends the text; any other foreign
// byte (white space included) gives an empty result.
std::vector<uint8_t> base64Decodifica(const std::string& texto);

// The path's native bytes, taken as UTF-8.
std::string u8(const std::filesystem::path& caminho);

// A decimal number of at most 15 digits, no sign and no spaces (a size or
// an offset, far below 2^53); false for anything else.
bool numeroDecimal(const std::string& s, uint64_t& valor);

// ASCII letters lowered, every other byte kept.
std::string minusculas(std::string s);

// The argument quoted for the POSIX shell: between single quotes, each
// single quote inside written as '\''.
std::string aspas(const std::string& s);

// Text from outside (the release site, curl) made safe to show or log: the
// controls go (C0 but the line feed, DEL, C1), a tab becomes a space and
// bytes that are not UTF-8 become U+FFFD. Only text that is text remains,
// so it can never drive the terminal.
std::string semControles(const std::string& s);
