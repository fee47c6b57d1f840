// The program's entry sequence: the guard against a running analyzer, the data module, the main
// window and the message loop. Returns the process's exit code.
#pragma once

#include <functional>
#include <memory>

#include "data/row_source.h"

namespace pmx::app {

// Opens the storage that the data module reads (the Paradox tables through the alias registry).
using StorageFactory = std::function<std::unique_ptr<data::Storage>()>;

// The whole program: 0 after a normal end, after the refusal of a second start and after the
// missing-alias message; 1 when the data module cannot be created.
int RunVelmora(int& argc, char** argv, const StorageFactory& openStorage);

// The text of the refusal, and the name of the guard shared with the analyzer.
inline constexpr const char* kGuardName = "Marindex";
inline constexpr const char* kRefusalText = "Please shut down the PMX program before running this program!";

}  // namespace pmx::app
