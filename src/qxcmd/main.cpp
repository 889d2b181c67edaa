// qxcmd: the command interpreter that lists a directory of a drive in 8.3 columns.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "qxcmd/command_line.h"

namespace {

// When the starting program names itself, qxcmd is killed as soon as that program ends, so a
// listing that nobody will read is not written on; a program already gone ends qxcmd at once.
void EndWithTheParentWhenAsked() {
  const std::string name(qx::kParentPidVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return;
  char* end = nullptr;
  const long parent = std::strtol(value, &end, 10);
  const bool valid = end != value && *end == '\0' && parent > 1;
  unsetenv(name.c_str());
  if (!valid) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the death signal was asked for.
  if (getppid() != static_cast<pid_t>(parent)) raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  EndWithTheParentWhenAsked();
  return qx::RunInterpreter(argc, argv);
}
