// The program's entry sequence: the guard against a running analyzer, the data module, the main
// window and the message loop. Returns the process's exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "data/row_source.h"

namespace pmx::app {

// Opens the storage that the data module reads (the Paradox tables through the alias registry).
using StorageFactory = std::function<std::unique_ptr<data::Storage>()>;
// Runs after the guard, before the storage is opened: false ends the program with code 1.
using DatabaseCheck = std::function<bool()>;

// The whole program: 0 after a normal end, after the refusal of a second start and after the
// missing-alias message; 1 when the database check says no or the data module cannot be created.
int RunVelmora(int& argc, char** argv, const StorageFactory& openStorage,
               const DatabaseCheck& checkDatabase = {});

// The first start on a PC: when the alias "PMX" is not defined in `aliasFile`, or names a folder
// that does not exist, says so in plain words and lets the operator choose the database folder
// (asked again while the chosen one lacks one of the five tables), then saves it as the alias.
// True when the alias was fine or has been saved; false when the operator cancels or the alias
// file cannot be written (said in the standard error box). Dialogs go through Seams().
bool EnsureDatabaseAlias(const std::filesystem::path& aliasFile);

inline constexpr const char* kDatabaseFolderTitle = "Select the PMX Database Folder";

// The text of the refusal, and the name of the guard shared with the analyzer.
inline constexpr const char* kGuardName = "Marindex";
inline constexpr const char* kRefusalText = "Please shut down the PMX program before running this program!";

}  // namespace pmx::app
