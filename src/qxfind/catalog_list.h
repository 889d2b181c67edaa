// Which catalog files a run of qxfind reads: those named on the command line, else those that
// QXFIND_CATALOGS names, else Catalog.txt in the current folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The environment variable that names the catalogs, colon-separated as PATH.
inline constexpr const char* kCatalogsVariable = "QXFIND_CATALOGS";

// The catalogs to read, in order, and what could not be made of the names.
struct CatalogList {
  // The catalog files, as named or as found in a folder ("box-a/Catalog.txt").
  std::vector<std::string> files;
  // A message for each folder that could not be read or holds no catalog, without "qxfind: ".
  std::vector<std::string> problems;
};

// Whether a file's name is that of a catalog a folder stands for: "Catalog", anything, ".txt"
// ("Catalog.txt", "Catalog-box-a.txt"; not "Catalog.bak").
bool IsCatalogFileName(std::string_view name);

// The catalogs that the names stand for: a folder for the files in it whose names
// IsCatalogFileName takes, in the order of their names' bytes (not its subfolders), any other
// name for itself. Without names, those of variable (the value of QXFIND_CATALOGS, null
// when it is not set), split at each colon, empty parts left out; when it names none either,
// Catalog.txt.
CatalogList ListCatalogs(const std::vector<std::string>& names, const char* variable);

}  // namespace qx
