// qxfind: finds files in the catalogs that qxcat writes and says which disk each is on.
#include "qxfind/find_command.h"

int main(int argc, char** argv) {
  return qx::RunFind(argc, argv);
}
