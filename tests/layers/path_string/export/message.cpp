// A message that takes a path's text in the ANSI code page on Windows: the check must refuse it.
#include <filesystem>
#include <string>

std::string Message(const std::filesystem::path& file) { return "cannot read " + file.string(); }
