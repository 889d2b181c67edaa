#include "support/run_as_nobody.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>

#include "support/temp_dir.h"

namespace qx::test {
namespace {

// The user and group ids of nobody and nogroup on Debian.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The tool that starts a program with the ids changed; posix_spawn cannot change them itself.
constexpr const char* kSetpriv = "/usr/bin/setpriv";

}  // namespace

ExitStatus RunAsNobody(const std::function<int()>& body) {
  // What is buffered now would otherwise be written twice, once by each process.
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(125);
    }
    int code = 126;
    try {
      code = body();
    } catch (...) {
    }
    // Without the test program's exit handlers, which belong to the parent.
    ::_exit(code);
  }
  return WaitForChild(pid);
}

BatchResult RunAsNobody(const std::string& path, const BatchOptions& options) {
  if (::geteuid() != 0) return RunBatch(path, options);
  BatchOptions dropped = options;
  dropped.args = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNoGroup),
                  "--clear-groups", ProgramForNobody(path)};
  dropped.args.insert(dropped.args.end(), options.args.begin(), options.args.end());
  return RunBatch(kSetpriv, dropped);
}

std::string ProgramForNobody(const std::string& path) {
  if (::geteuid() != 0) return path;
  // The build may lie below a folder of mode 0700, as /root is, where nobody cannot reach it.
  static TempDir shared;
  static std::map<std::string, std::string> copies;
  if (auto known = copies.find(path); known != copies.end()) return known->second;
  // Each copy has a folder of its own, so that it keeps the program's name.
  const std::string folder = shared / std::to_string(copies.size());
  shared.MakeDir(std::to_string(copies.size()));
  const std::string copy = folder + "/" + std::filesystem::path(path).filename().string();
  std::filesystem::copy_file(path, copy);
  for (const std::string& made : {shared.Path(), folder, copy}) {
    if (::chmod(made.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod " + made);
  }
  return copies[path] = copy;
}

}  // namespace qx::test
