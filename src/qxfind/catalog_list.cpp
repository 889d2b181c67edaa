/*
 * Turns the names a run is given into a flat list of catalog files. ListCatalogs settles which
 * names count, Add tells folders from other names, and AddFolder expands a folder. All write to
 * one CatalogList, so a folder that fails leaves a message and the names after it are still taken.
 */
#include "qxfind/catalog_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalog/catalog_layout.h"

namespace qx {
namespace {

// Adds the catalogs of a folder, or says why there are none.
void AddFolder(const std::string& folder, CatalogList& list) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    list.problems.push_back(folder + ": " + std::strerror(errno));
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    // The name is copied because the next readdir may overwrite the entry.
    if (IsCatalogFileName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  if (names.empty()) {
    list.problems.push_back(folder + ": no catalog (Catalog*.txt) in this folder");
    return;
  }
  // readdir promises no order; sorting here orders one folder's files and leaves the order of the
  // names given.
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
  for (const std::string& name : names)
    list.files.push_back(prefix + name);
}

void Add(const std::string& name, CatalogList& list) {
  struct stat status;
  // stat follows symbolic links, so a link to a folder is expanded too.
  if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    AddFolder(name, list);
  } else {
    // Anything else is read as a catalog file, which says why when it cannot be.
    list.files.push_back(name);
  }
}

}  // namespace

bool IsCatalogFileName(std::string_view name) {
  constexpr std::string_view kStart = "Catalog";
  constexpr std::string_view kEnd = ".txt";
  return name.size() >= kStart.size() + kEnd.size() && name.starts_with(kStart) &&
         name.ends_with(kEnd);
}

CatalogList ListCatalogs(const std::vector<std::string>& names, const char* variable) {
  CatalogList list;
  std::vector<std::string> parts = names;
  if (parts.empty() && variable) {
    std::string_view rest = variable;
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view part = rest.substr(0, colon);
      if (!part.empty()) parts.emplace_back(part);
      // Without the npos case, npos + 1 would wrap to 0 and the loop would never end. "a::b" gives
      // "a" and "b".
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (parts.empty()) parts.emplace_back(kCatalogFileName);
  for (const std::string& part : parts)
    Add(part, list);
  return list;
}

}  // namespace qx
