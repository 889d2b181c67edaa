// qxcat: catalogues removable disks, one after another, into Catalog.txt.
#include "platform/program.h"
#include "run/command_arguments.h"
#include "run/run_catalog.h"
#include "terminal/host_terminal.h"

int main(int argc, char** argv) {
  bool addToCatalog = false;
  if (std::optional<int> status = qx::HandleCommandArguments(argc, argv, addToCatalog))
    return *status;
  return qx::RunProgram(addToCatalog ? qx::AddToCatalog : qx::RunCatalog, qx::OpenHostTerminal);
}
