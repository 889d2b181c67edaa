// qxcmd: the command interpreter that lists a directory of a drive in 8.3 columns.
#include "qxcmd/command_line.h"

int main(int argc, char** argv) {
  return qx::RunInterpreter(argc, argv);
}
