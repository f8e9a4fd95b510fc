// publicar's package writer: where the rolling hash cuts a file, the gzip
// members it makes (checked with zlib's own reader), and how a tar stream
// is split so that headers never share a member with file data.
#include "membros.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "verificacao/sha256.h"

namespace {

// The standard fixes mt19937's sequence, so a given seed yields the same bytes on every run and
// the size limits checked below don't vary from run to run.
std::vector<uint8_t> aleatorios(size_t n, uint32_t semente) {
  std::mt19937 g(semente);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(g());
  return v;
}

// The sizes of the pieces the cutter makes of dados, fed in steps of `passo`.
std::vector<size_t> pedacos(const std::vector<uint8_t>& dados, size_t passo) {
  // One cutter serves the whole input, so whatever it remembers has to carry over from one call to
  // the next.
  Cortador c;
  std::vector<size_t> tamanhos;
  size_t atual = 0;
  for (size_t i = 0; i < dados.size();) {
    size_t vez = std::min(passo, dados.size() - i);
    size_t usados;
    // On a cut, usados may be less than the step offered. Since i moves on by usados alone, the
    // next call gets the rest again from just after the cut.
    bool corta = c.procura(dados.data() + i, vez, usados);
    EXPECT_LE(usados, vez);
    // Leftover bytes are legitimate only after a cut; a call that finds none must have consumed
    // everything offered.
    EXPECT_TRUE(corta || usados == vez);
    atual += usados;
    i += usados;
    if (corta) {
      tamanhos.push_back(atual);
      atual = 0;
    }
  }
  // What follows the last cut is a piece too and may be shorter than MINIMO. Nothing is added when
  // the data end exactly on a cut.
  if (atual) tamanhos.push_back(atual);
  return tamanhos;
}

// Every gzip member of a file, inflated one by one with zlib.
std::vector<std::string> inflarMembros(const std::string& gz) {
  std::vector<std::string> saida;
  size_t pos = 0;
  while (pos < gz.size()) {
    z_stream z{};
    // 15 is zlib's largest window and the added 16 makes it accept only the gzip format, so it
    // also checks each member's CRC and length trailer.
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + pos));
    // The whole rest of the file is offered, but inflate stops at the end of one member and leaves
    // the others unread.
    z.avail_in = uInt(gz.size() - pos);
    std::string texto;
    int r;
    do {
      char buffer[4096];
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      r = inflate(&z, Z_NO_FLUSH);
      texto.append(buffer, sizeof buffer - z.avail_out);
    } while (r == Z_OK);
    EXPECT_EQ(r, Z_STREAM_END);
    // The bytes inflate left unread belong to later members: with 100 bytes in the file and 60
    // unread, the next member starts at 40.
    pos = gz.size() - z.avail_in;
    inflateEnd(&z);
    saida.push_back(texto);
    // After an error pos can't be trusted to be the start of a member, so the walk ends here and
    // returns what it has.
    if (r != Z_STREAM_END) break;
  }
  return saida;
}

// Gives the digest in the same hex form as Membro's sha256, so the two compare directly.
std::string sha(const std::string& s) {
  Sha256 h;
  h.atualiza(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return h.fim();
}

// The members' inicio and tamanho are positions within arquivo.
struct Gravado {
  std::string arquivo;
  std::vector<Membro> membros;
};

// The members publicar would write for the stream, fed in steps of `passo`.
Gravado dividir(const std::string& tar, size_t passo = 65536) {
  Gravado g;
  EscritorDeMembros escritor([&](const uint8_t* d, size_t n) {
    g.arquivo.append(reinterpret_cast<const char*>(d), n);
    return true;
  });
  DivisorDeTar divisor(escritor);
  for (size_t i = 0; i < tar.size(); i += passo)
    EXPECT_TRUE(divisor.escreve(reinterpret_cast<const uint8_t*>(tar.data() + i),
                                std::min(passo, tar.size() - i)));
  EXPECT_TRUE(divisor.termina());
  // Read after termina, so that the list also covers the end of the stream.
  g.membros = escritor.membros();
  return g;
}

// A ustar-style header block: name, octal size, type, checksum.
std::string cabecalho(const std::string& nome, uint64_t tamanho, char tipo, int hora) {
  // Starting from zeros leaves unset fields empty. The replacements below swap equal lengths, so
  // the block stays at 512 bytes and the later offsets hold.
  std::string b(512, '\0');
  b.replace(0, nome.size(), nome);
  b.replace(100, 7, "0000644");
  char campo[13];
  // Eleven octal digits, as tar stores sizes: 1000 becomes 00000001750. That is enough for any
  // size below 8 GiB.
  std::snprintf(campo, sizeof campo, "%011llo", static_cast<unsigned long long>(tamanho));
  b.replace(124, 11, campo);
  std::snprintf(campo, sizeof campo, "%011o", hora);
  b.replace(136, 11, campo);
  b[156] = tipo;
  b.replace(257, 5, "ustar");
  // The tar checksum is taken with its own field read as eight spaces, so this must come after the
  // other fields are written and before the sum.
  b.replace(148, 8, "        ");
  unsigned soma = 0;
  // The sum is over unsigned bytes; a plain char may be signed and would subtract for bytes from
  // 0x80 up.
  for (unsigned char c : b) soma += c;
  std::snprintf(campo, sizeof campo, "%06o", soma);
  // Six digits and a NUL replace seven of the eight spaces; the last space stays, as the format
  // has it.
  b.replace(148, 7, std::string(campo) + '\0');
  return b;
}

// The header's size comes from conteudo whatever the type is, so a long name is given as the
// content of an 'L' entry.
struct Entrada {
  std::string nome;
  std::string conteudo;
  char tipo = '0';
};

std::string tarDe(const std::vector<Entrada>& entradas, int hora) {
  std::string t;
  for (const Entrada& e : entradas) {
    t += cabecalho(e.nome, e.conteudo.size(), e.tipo, hora);
    // Pads the content to whole blocks. The outer remainder keeps a full block from gaining
    // another: 1000 bytes get 24 zeros, 512 or 0 bytes get none.
    t += e.conteudo + std::string((512 - e.conteudo.size() % 512) % 512, '\0');
  }
  // The zeros that end the archive fill it up to a multiple of 10240. A stream already at a
  // multiple gets 10240 more, so the end is never missing.
  return t + std::string(10240 - t.size() % 10240, '\0');
}

std::string texto(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

// --- The cutter -------------------------------------------------------------------

TEST(Cortador, PedacosDentroDosLimitesEComMediaDeDezenasDeKiB) {
  std::vector<uint8_t> dados = aleatorios(8 << 20, 1);
  std::vector<size_t> t = pedacos(dados, 1 << 20);
  size_t soma = 0;
  for (size_t i = 0; i < t.size(); i++) {
    soma += t[i];
    // The last piece is exempt from the minimum because it ends where the data do, not at a cut.
    if (i + 1 < t.size()) {
      EXPECT_GE(t[i], Cortador::MINIMO) << i;
    }
    EXPECT_LE(t[i], Cortador::MAXIMO) << i;
  }
  EXPECT_EQ(soma, dados.size());
  // For 8 MiB these bounds allow from 86 to 170 pieces.
  double media = double(dados.size()) / double(t.size());
  EXPECT_GT(media, 48 << 10);
  EXPECT_LT(media, 96 << 10);
}

TEST(Cortador, OsCortesNaoDependemDeComoOsBytesChegam) {
  std::vector<uint8_t> dados = aleatorios(2 << 20, 2);
  // The reference run hands over everything in one call. The steps below go down to single bytes,
  // where any state lost between calls would move the cuts.
  std::vector<size_t> inteiro = pedacos(dados, dados.size());
  for (size_t passo : {1u, 63u, 64u, 65u, 4096u, 16385u})
    EXPECT_EQ(pedacos(dados, passo), inteiro) << passo;
}

TEST(Cortador, DadosSemVariacaoCortamNoMaximo) {
  std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<size_t> t = pedacos(zeros, 4096);
  // Four equal pieces of MAXIMO make up the 1 MiB, so this test also fixes MAXIMO at 262144 bytes;
  // changing the constant means changing the count or the input here.
  ASSERT_EQ(t.size(), 4u);
  for (size_t n : t) EXPECT_EQ(n, Cortador::MAXIMO);
}

TEST(Cortador, UmaInsercaoSoMexeNosCortesPertoDela) {
  std::vector<uint8_t> dados = aleatorios(4 << 20, 3);
  std::vector<uint8_t> outro = dados;
  outro.insert(outro.begin() + (1 << 20), {1, 2, 3, 4, 5, 6, 7});
  // Turns piece sizes into end positions, drops those up to depoisDe and shifts the rest back.
  // Sizes 10, 20, 30 with desloca 7 and depoisDe 10 end at 10, 30, 60 and give 23 and 53.
  auto fins = [](const std::vector<size_t>& t, size_t desloca, size_t depoisDe) {
    std::set<size_t> f;
    size_t p = 0;
    for (size_t n : t) {
      p += n;
      if (p > depoisDe) f.insert(p - desloca);
    }
    return f;
  };
  // Past the piece that holds the insertion, every cut is the same one, shifted.
  std::set<size_t> antes = fins(pedacos(dados, 65536), 0, (1 << 20) + Cortador::MAXIMO);
  // Both the threshold and the shift are 7 higher here, so the two sets cover the same original
  // bytes.
  std::set<size_t> depois = fins(pedacos(outro, 65536), 7, (1 << 20) + Cortador::MAXIMO + 7);
  EXPECT_FALSE(antes.empty());
  EXPECT_EQ(antes, depois);
}

// --- The member writer -------------------------------------------------------------

TEST(EscritorDeMembros, CadaFechaFazUmMembroGzipComSeuHashELugar) {
  std::string arquivo;
  EscritorDeMembros escritor([&](const uint8_t* d, size_t n) {
    arquivo.append(reinterpret_cast<const char*>(d), n);
    return true;
  });
  // A short text, incompressible bytes, a long run that shrinks a great deal, and a single byte,
  // whose first half is empty and so also tries a write of zero bytes.
  std::vector<std::string> partes = {"primeiro", texto(aleatorios(300000, 4)),
                                     std::string(2 << 20, 'a'), "x"};
  for (const std::string& p : partes) {
    // Fed in two calls: a member is what lies between two fecha.
    size_t meio = p.size() / 2;
    ASSERT_TRUE(escritor.escreve(reinterpret_cast<const uint8_t*>(p.data()), meio));
    ASSERT_TRUE(
        escritor.escreve(reinterpret_cast<const uint8_t*>(p.data()) + meio, p.size() - meio));
    ASSERT_TRUE(escritor.fecha());
    ASSERT_TRUE(escritor.fecha());  // an empty member is never written
  }
  // Equality of the whole lists shows one member per part, in order, with nothing added by the
  // second fecha.
  EXPECT_EQ(inflarMembros(arquivo), partes);
  const std::vector<Membro>& m = escritor.membros();
  ASSERT_EQ(m.size(), partes.size());
  uint64_t esperado = 0;
  // Members must lie end to end: each starts where the sizes before it add up to. The hash is of
  // the compressed bytes in the file, not of the content.
  for (const Membro& x : m) {
    EXPECT_EQ(x.inicio, esperado);
    EXPECT_EQ(x.sha256, sha(arquivo.substr(x.inicio, x.tamanho)));
    esperado += x.tamanho;
  }
  EXPECT_EQ(esperado, arquivo.size());
  EXPECT_EQ(escritor.gravados(), arquivo.size());
  // Incompressible bytes cost little more than themselves.
  EXPECT_LT(m[1].tamanho, 300000u + 300000u / 100);
}

TEST(EscritorDeMembros, OsMesmosBytesDaoOMesmoMembro) {
  // Writes antes as a first member and conteudo as a second, then returns the second's compressed
  // bytes, which run to the end of the file.
  auto membro = [](const std::string& conteudo, const std::string& antes) {
    std::string arquivo;
    EscritorDeMembros escritor([&](const uint8_t* d, size_t n) {
      arquivo.append(reinterpret_cast<const char*>(d), n);
      return true;
    });
    escritor.escreve(reinterpret_cast<const uint8_t*>(antes.data()), antes.size());
    escritor.fecha();
    escritor.escreve(reinterpret_cast<const uint8_t*>(conteudo.data()), conteudo.size());
    escritor.fecha();
    return arquivo.substr(escritor.membros().back().inicio);
  };
  std::string c = texto(aleatorios(100000, 5)) + std::string(50000, 'z');
  // The bytes match only if neither the compressor's history nor the member's position leaks from
  // what was written before.
  EXPECT_EQ(membro(c, "um começo"), membro(c, std::string(70000, 'q')));
}

TEST(EscritorDeMembros, DestinoQueFalhaParaTudo) {
  int chamadas = 0;
  EscritorDeMembros escritor([&](const uint8_t*, size_t) {
    chamadas++;
    return false;
  });
  // Three bytes are accepted without reaching the destination, so its refusal first shows in
  // fecha.
  ASSERT_TRUE(escritor.escreve(reinterpret_cast<const uint8_t*>("abc"), 3));
  EXPECT_FALSE(escritor.fecha());
  // The failure sticks: later calls are refused without trying the destination again, hence the
  // single call counted below.
  EXPECT_FALSE(escritor.escreve(reinterpret_cast<const uint8_t*>("abc"), 3));
  EXPECT_FALSE(escritor.fecha());
  EXPECT_EQ(chamadas, 1);
  // A member that could not be written must not be listed.
  EXPECT_TRUE(escritor.membros().empty());
}

// --- The tar stream ----------------------------------------------------------------

TEST(DivisorDeTar, CabecalhosNuncaDividemMembroComDados) {
  std::string grande = texto(aleatorios(400000, 6));
  std::string nomeLongo(150, 'n');
  std::vector<Entrada> entradas = {
      {"./", "", '5'},
      {"././@LongLink", nomeLongo + '\0', 'L'},  // a long name rides with its header
      {nomeLongo, "curto", '0'},
      {"./vazio", "", '0'},
      {"./link", "", '2'},
      {"./grande.bin", grande, '0'},
      {"./ultimo.txt", std::string(1000, 'u'), '0'},
  };
  std::string tar = tarDe(entradas, 1000);
  // The first step passes the whole tar in one call, 100 splits headers across calls, 512 keeps to
  // the blocks and 513 drifts by one byte per call.
  for (size_t passo : {size_t(1) << 20, size_t(100), size_t(512), size_t(513)}) {
    Gravado g = dividir(tar, passo);
    std::vector<std::string> membros = inflarMembros(g.arquivo);
    std::string junto;
    for (const std::string& m : membros) junto += m;
    ASSERT_EQ(junto, tar) << passo;  // the bytes pass unchanged
    // Each member is either headers only or one file's data only.
    std::string curto = "curto" + std::string(507, '\0');
    std::string ultimo = std::string(1000, 'u') + std::string(24, '\0');
    // Three members up to the big file's header, at least two of its data, then the last header,
    // its data and the end make 8. Being fatal, it also guards the indexes used below.
    ASSERT_GE(membros.size(), 8u);
    EXPECT_EQ(membros[0], tar.substr(0, 512 * 4)) << passo;  // dir, long name and its header
    EXPECT_EQ(membros[1], curto);
    // vazio and link have no data: their headers join the big file's run.
    EXPECT_EQ(membros[2], tar.substr(512 * 5, 512 * 3));
    std::string dadosGrandes;
    size_t i = 3;
    // The member that completes the 400000 bytes also brings the 384 zeros of padding, so the
    // total compared below is 400384.
    for (; dadosGrandes.size() < grande.size(); i++) {
      // Every header built here contains "ustar", so finding none shows that no header slipped in
      // among the data.
      EXPECT_EQ(membros[i].find("ustar"), std::string::npos);
      dadosGrandes += membros[i];
    }
    EXPECT_EQ(dadosGrandes, grande + std::string((512 - grande.size() % 512) % 512, '\0'));
    EXPECT_GT(i, 4u);  // 400 kB was cut
    EXPECT_EQ(membros[i].substr(0, 100).find("./ultimo.txt"), 0u);
    EXPECT_EQ(membros[i].size(), 512u);
    EXPECT_EQ(membros[i + 1], ultimo);
    // i is the last file's header, i + 1 its data and i + 2 the end.
    EXPECT_EQ(membros.size(), i + 3);  // the end of the archive in a member of its own
    EXPECT_EQ(membros.back().find_first_not_of('\0'), std::string::npos);
  }
}

TEST(DivisorDeTar, ArquivoIgualDaMembrosIguaisMesmoComOutraHoraEOutroComeco) {
  std::string comum = texto(aleatorios(500000, 7));
  std::string tarA = tarDe({{"./a", "antes", '0'}, {"./b", comum, '0'}}, 1000);
  std::string tarB = tarDe({{"./a", "antes mudou de tamanho", '0'}, {"./a2", "novo", '0'},
                            {"./b", comum, '0'}},
                           2000);
  auto hashes = [](const std::string& tar) {
    Gravado g = dividir(tar);
    // The set drops repeated hashes while the size counts every member, so the sums below also
    // need A's members to differ from one another.
    std::set<std::string> s;
    for (const Membro& m : g.membros) s.insert(m.sha256);
    return std::pair{s, g.membros.size()};
  };
  auto [a, totalA] = hashes(tarA);
  auto [b, totalB] = hashes(tarB);
  std::set<std::string> comuns;
  for (const std::string& h : a)
    if (b.count(h)) comuns.insert(h);
  // Every member of b's data is shared; headers, a's data and the end are not.
  EXPECT_EQ(comuns.size(), totalA - 4);
  EXPECT_GE(comuns.size(), 3u);
  // The extra file adds one member for its header and one for its data.
  EXPECT_EQ(totalB, totalA + 2);
}

TEST(DivisorDeTar, FluxoQueAcabaNoMeioDeUmArquivoEFalha) {
  std::string tar = tarDe({{"./a", std::string(5000, 'a'), '0'}}, 1);
  std::string arquivo;
  EscritorDeMembros escritor([&](const uint8_t* d, size_t n) {
    arquivo.append(reinterpret_cast<const char*>(d), n);
    return true;
  });
  DivisorDeTar divisor(escritor);
  // The header announces 5000 bytes and only 1000 follow. The write itself succeeds, since only
  // termina can know that no more will come.
  ASSERT_TRUE(divisor.escreve(reinterpret_cast<const uint8_t*>(tar.data()), 512 + 1000));
  EXPECT_FALSE(divisor.termina());
}

TEST(Indice, PrimeiraLinhaComOFormatoEUmaLinhaPorMembro) {
  // Each member is start, size and hash. The 42 passed below is where the last one ends, 30 + 12.
  std::vector<Membro> m = {{0, 30, std::string(64, 'a')}, {30, 12, std::string(64, 'b')}};
  EXPECT_EQ(textoDoIndice(42, std::string(64, 'c'), m),
            std::string(FORMATO_DO_INDICE) + " 42 " + std::string(64, 'c') + "\n0 30 " +
                std::string(64, 'a') + "\n30 12 " + std::string(64, 'b') + "\n");
}
