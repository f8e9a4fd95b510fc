#pragma once
#include <string>

// What `publicar conferir` was asked to check.
struct Conferencia {
  std::string url;           // the site's base address, as the installer was built with it
  std::string chavePublica;  // base64, as `publicar chave` prints it, or the file it wrote
  std::string produto;       // one catalogue id; empty for every product
};

// Fetches each product's release document and package from the live site
// with the installer's own code and judges them as a released installer
// would. One line per product on standard output: "ok" with the version
// and size, or the sentence the installer would show (and its "Motivo:"
// cause). Ctrl-C stops after the product it interrupted. Returns the exit
// status: 0 only when every product checked is ok (a product that was
// never published is not a fault unless it was named).
int conferirSite(const Conferencia& c);
