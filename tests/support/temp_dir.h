// Scratch folders for tests, and the whole-file reads and writes that tests make in them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

// The bytes of the file at path; empty if it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The bytes of the open file fd from its first byte on, whatever its offset; empty on failure.
std::string ReadWholeFile(int fd);

// Writes bytes as the whole content of the file at path, creating its parent folders; throws
// when the file cannot be written.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// Writes a shell script of body (after its "#!/bin/sh" line) at path, executable by everyone.
void WriteShellScript(const std::string& path, std::string_view body);

// The names of the entries in the folder at path, in byte order; none when it cannot be read.
std::vector<std::string> EntryNames(const std::string& path);

// Lets every user enter, list and write the folder at path, so that a child running as
// another user can work in it.
void OpenToEveryone(const std::string& path);

// A fresh folder under $TMPDIR (or /tmp), removed with all its contents at the end, even the
// folders a test has made unreadable.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute path.
  const std::string& Path() const { return path_; }

  // The path of name inside the folder.
  std::string operator/(std::string_view name) const;

  // Writes bytes to the file name inside the folder (creating its parent folders).
  void WriteFile(std::string_view name, std::string_view bytes) const;

  // The bytes of the file name inside the folder; empty if it cannot be read.
  std::string ReadFile(std::string_view name) const;

  // Creates the folder name inside the folder, with its parents.
  void MakeDir(std::string_view name) const;

  // Writes the shell script name inside the folder (see WriteShellScript); gives its path.
  std::string WriteScript(std::string_view name, std::string_view body) const;

 private:
  std::string path_;
};

// Makes a folder the current directory for as long as the object lives.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace qx::test
