/*
 * Feeds known encodings to base64Decodifica and compares what comes back with the expected bytes.
 * The decoder returns a byte vector, so comoTexto turns it into a string wherever the expected
 * value is text. A refused input shows up as an empty vector, the same result as for empty text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comum/texto.h"

namespace {

std::string comoTexto(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The test vectors of RFC 4648, padded and unpadded.
TEST(Base64, vetoresDaRfc) {
  struct Caso {
    const char* codificado;
    const char* sem;
    const char* texto;
  } casos[] = {
      {"", "", ""},
      {"Zg==", "Zg", "f"},
      {"Zm8=", "Zm8", "fo"},
      {"Zm9v", "Zm9v", "foo"},
      {"Zm9vYg==", "Zm9vYg", "foob"},
      {"Zm9vYmE=", "Zm9vYmE", "fooba"},
      {"Zm9vYmFy", "Zm9vYmFy", "foobar"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(comoTexto(base64Decodifica(c.codificado)), c.texto) << c.codificado;
    EXPECT_EQ(comoTexto(base64Decodifica(c.sem)), c.texto) << c.sem;
  }
}

TEST(Base64, todosOsBytes) {
  // Every byte value once, as Python's base64 module encodes it.
  const std::string codificado =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+"
      "P0BBQkNERUZH"
      "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+"
      "AgYKDhIWGh4iJiouMjY6P"
      "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/"
      "wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
      "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  // The size is asserted before the loop because bytes[i] reads up to index 255.
  std::vector<uint8_t> bytes = base64Decodifica(codificado);
  ASSERT_EQ(bytes.size(), 256u);
  for (int i = 0; i < 256; i++) EXPECT_EQ(bytes[i], i);
}

TEST(Base64, caracteresEstranhosAnulamTudo) {
  // Line breaks, spaces, "-", "_" and non-ASCII bytes are refused. The good group beside them is
  // not salvaged: "Zm9v\n" gives nothing, not "foo".
  for (const char* texto : {"Zm9v\n", " Zm9v", "Zm-v", "Zm_v", "Zm9v\r\n", "Zm9v\xC3\xA9"})
    EXPECT_TRUE(base64Decodifica(texto).empty()) << texto;
  EXPECT_EQ(comoTexto(base64Decodifica("Zm9v=\n lixo")), "foo");  // the first "=" ends it
}
