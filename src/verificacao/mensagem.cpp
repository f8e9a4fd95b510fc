/*
 * Joins fixed labels and the three arguments with newlines, unescaped, so changing any byte
 * changes the statement.
 */
#include "verificacao/mensagem.h"

#include "comum/configuracao.h"

std::string mensagemAssinada(const std::string& idProduto, const std::string& versao,
                             const std::string& digest) {
  return "quorbit-publicar-v1\n" + idProduto + "\n" + versao + "\n" + SISTEMA + "\npacote\n" +
         digest + "\n";
}
