// Running a part of the system as the unprivileged user nobody, whom permissions bind, even
// when the tests run as the superuser from a checkout below a folder only it may enter.
#pragma once

#include <functional>
#include <string>

#include "support/batch_run.h"

namespace qx::test {

// Runs body in a child process, as nobody when this process is the superuser (else as the
// same user), and tells how the child ended: the exit code is what body returned, 125 when the
// privileges could not be dropped, 126 when body threw.
ExitStatus RunAsNobody(const std::function<int()>& body);

// Runs the program at path as RunBatch does, as nobody when this process is the superuser;
// the program is then run from ProgramForNobody's copy of it.
BatchResult RunAsNobody(const std::string& path, const BatchOptions& options = {});

// The program at path as nobody can start it: when this process is the superuser, a copy in
// a folder open to every user, made once and removed when the test program ends; else path.
std::string ProgramForNobody(const std::string& path);

}  // namespace qx::test
