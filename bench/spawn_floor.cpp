// Starts the interpreter N times, the way the cataloguer starts it once per directory, and
// prints the elapsed seconds: on an empty directory, the floor under a whole catalogue. With
// a file name after the command, that file is removed before each start, as the cataloguer
// removes the stale listing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s INTERPRETER COUNT COMMAND [STALE-FILE]\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  std::string interpreter = argv[1];
  std::string switchText = "/C";
  std::string command = argv[3];
  char* childArgs[] = {interpreter.data(), switchText.data(), command.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (argc == 5) unlink(argv[4]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, interpreter.c_str(), &actions, nullptr, childArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      std::fprintf(stderr, "spawn failed: %d\n", error);
      return 1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", elapsed.count());
  return 0;
}
