#include "platform/program.h"
#include "run/run_catalog.h"

int main() { return qx::RunProgram(qx::RunCatalog); }
