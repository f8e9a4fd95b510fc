#include "membros.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "verificacao/sha256.h"

const char* const FORMATO_DO_INDICE = "quorbit-publicar indice v1";

namespace {

// One fixed pseudo-random word per byte value (splitmix64): the cuts must
// fall in the same places on every machine and in every release.
constexpr std::array<uint64_t, 256> tabelaGear() {
  std::array<uint64_t, 256> t{};
  uint64_t x = 0x5175'6f72'6269'7400ULL;
  for (uint64_t& v : t) {
    x += 0x9e3779b97f4a7c15ULL;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    v = z ^ (z >> 31);
  }
  return t;
}
constexpr std::array<uint64_t, 256> GEAR = tabelaGear();

// Shifting left leaves the top bits the ones that saw the most bytes.
constexpr uint64_t MASCARA = ~uint64_t(0) << (64 - Cortador::BITS);

uint64_t numeroDoTar(const uint8_t* campo, size_t n) {
  if (campo[0] & 0x80) {  // base-256, for sizes that octal cannot hold
    uint64_t v = campo[0] & 0x7f;
    for (size_t i = 1; i < n; i++) v = v << 8 | campo[i];
    return v;
  }
  uint64_t v = 0;
  size_t i = 0;
  while (i < n && campo[i] == ' ') i++;
  for (; i < n && campo[i] >= '0' && campo[i] <= '7'; i++) v = v * 8 + (campo[i] - '0');
  return v;
}

uint64_t emBlocos(uint64_t n) { return (n + 511) / 512 * 512; }

}  // namespace

bool Cortador::procura(const uint8_t* dados, size_t n, size_t& usados) {
  size_t i = 0;
  // The first MINIMO bytes can never end the piece: skip them, but let the
  // last 64 of them feed the hash so the first possible cut sees a full window.
  if (tamanho_ < MINIMO) {
    size_t pula = std::min(n, MINIMO - tamanho_);
    size_t aquecer = std::min<size_t>(pula, 64);
    for (i = pula - aquecer; i < pula; i++) hash_ = (hash_ << 1) + GEAR[dados[i]];
    tamanho_ += pula;
    i = pula;
  }
  for (; i < n; i++) {
    hash_ = (hash_ << 1) + GEAR[dados[i]];
    tamanho_++;
    if ((hash_ & MASCARA) == 0 || tamanho_ >= MAXIMO) {
      usados = i + 1;
      reinicia();
      return true;
    }
  }
  usados = n;
  return false;
}

EscritorDeMembros::EscritorDeMembros(Destino destino, int nivel) : destino_(std::move(destino)) {
  // 15 + 16: a gzip wrapper whose header zlib fills with time 0 and no name.
  iniciado_ = deflateInit2(&z_, nivel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  falhou_ = !iniciado_;
}

EscritorDeMembros::~EscritorDeMembros() {
  if (iniciado_) deflateEnd(&z_);
}

bool EscritorDeMembros::comprime(const uint8_t* dados, size_t n, int modo) {
  uint8_t saida[65536];
  z_.next_in = const_cast<uint8_t*>(dados);
  z_.avail_in = uInt(n);
  for (;;) {
    z_.next_out = saida;
    z_.avail_out = sizeof saida;
    int r = deflate(&z_, modo);
    if (r == Z_STREAM_ERROR) return false;
    pendente_.append(reinterpret_cast<char*>(saida), sizeof saida - z_.avail_out);
    if (modo == Z_FINISH ? r == Z_STREAM_END : z_.avail_out != 0) return true;
  }
}

bool EscritorDeMembros::escreve(const uint8_t* dados, size_t n) {
  while (n > 0 && !falhou_) {
    size_t vez = std::min<size_t>(n, 1 << 20);  // avail_in is 32 bits
    aberto_ = true;
    falhou_ = !comprime(dados, vez, Z_NO_FLUSH);
    dados += vez;
    n -= vez;
  }
  return !falhou_;
}

bool EscritorDeMembros::fecha() {
  if (falhou_) return false;
  if (!aberto_) return true;
  aberto_ = false;
  if (!comprime(nullptr, 0, Z_FINISH) || deflateReset(&z_) != Z_OK) return !(falhou_ = true);
  Membro m;
  m.inicio = gravados_;
  m.tamanho = pendente_.size();
  Sha256 hash;
  hash.atualiza(reinterpret_cast<const uint8_t*>(pendente_.data()), pendente_.size());
  m.sha256 = hash.fim();
  if (!destino_(reinterpret_cast<const uint8_t*>(pendente_.data()), pendente_.size()))
    return !(falhou_ = true);
  gravados_ += m.tamanho;
  membros_.push_back(std::move(m));
  pendente_.clear();
  return true;
}

bool DivisorDeTar::cabecalho(const uint8_t* bloco) {
  if (!escritor_.escreve(bloco, 512)) return false;
  uint64_t tamanho = numeroDoTar(bloco + 124, 12);
  char tipo = char(bloco[156]);
  bool arquivo = tipo == '0' || tipo == '\0' || tipo == '7';
  // A zero block (the end) or a link reads as a file of size 0: no data follows.
  if (!arquivo || tamanho == 0) {
    extrasRestantes_ = emBlocos(tamanho);
    return true;
  }
  // The run of headers ends with the file's own.
  dadosRestantes_ = emBlocos(tamanho);
  cortador_.reinicia();
  return escritor_.fecha();
}

bool DivisorDeTar::escreve(const uint8_t* dados, size_t n) {
  while (n > 0) {
    if (dadosRestantes_ > 0) {
      size_t vez = size_t(std::min<uint64_t>(n, dadosRestantes_));
      size_t usados;
      bool corta = cortador_.procura(dados, vez, usados);
      if (!escritor_.escreve(dados, usados)) return false;
      dadosRestantes_ -= usados;
      dados += usados;
      n -= usados;
      if ((corta || dadosRestantes_ == 0) && !escritor_.fecha()) return false;
    } else if (extrasRestantes_ > 0) {
      size_t vez = size_t(std::min<uint64_t>(n, extrasRestantes_));
      if (!escritor_.escreve(dados, vez)) return false;
      extrasRestantes_ -= vez;
      dados += vez;
      n -= vez;
    } else {
      size_t vez = std::min(n, sizeof bloco_ - noBloco_);
      std::memcpy(bloco_ + noBloco_, dados, vez);
      noBloco_ += vez;
      dados += vez;
      n -= vez;
      if (noBloco_ == sizeof bloco_) {
        noBloco_ = 0;
        if (!cabecalho(bloco_)) return false;
      }
    }
  }
  return true;
}

bool DivisorDeTar::termina() {
  if (noBloco_ > 0 && !escritor_.escreve(bloco_, noBloco_)) return false;
  bool inteiro = noBloco_ == 0 && dadosRestantes_ == 0 && extrasRestantes_ == 0;
  return escritor_.fecha() && inteiro;
}

std::string textoDoIndice(uint64_t tamanho, const std::string& sha256,
                          const std::vector<Membro>& membros) {
  std::string t =
      std::string(FORMATO_DO_INDICE) + " " + std::to_string(tamanho) + " " + sha256 + "\n";
  for (const Membro& m : membros)
    t += std::to_string(m.inicio) + " " + std::to_string(m.tamanho) + " " + m.sha256 + "\n";
  return t;
}
