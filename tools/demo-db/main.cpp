// pmx-demo-db OUT_DIR [--alias-file FILE] [--large N]: writes the demo database into OUT_DIR and an
// alias registry file defining "PMX" with PATH=OUT_DIR (default OUT_DIR/aliases.ini). With --large,
// the benchmarks' database of N data sets instead (one eight-cylinder engine, 720-sample curves).
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/path.h"
#include "tools/demo-db/demo_db.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string out;
  std::string aliasFile;
  // Zero selects the small demo database; a value above zero is the number of data sets for the
  // benchmarks.
  int large = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--alias-file" && i + 1 < argc) {
      // The extra increment consumes the value. A trailing --alias-file with no value fails the
      // bounds test, falls through to the last branch and ends with exit code 2.
      aliasFile = argv[++i];
    } else if (arg == "--large" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      // The branch is entered only for a count above zero, so "--large 0" and "--large abc" are
      // rejected as unexpected arguments, while "12x" is read as 12.
      large = std::atoi(argv[++i]);
    } else if (arg == "-h" || arg == "--help") {
      std::cout << "usage: pmx-demo-db OUT_DIR [--alias-file FILE] [--large N]\n";
      return 0;
    } else if (out.empty() && !arg.empty() && arg[0] != '-') {
      // Only the first plain argument is accepted; a second one finds this string filled and is
      // rejected.
      out = arg;
    } else {
      std::cerr << "pmx-demo-db: unexpected argument \"" << arg
                << "\"\nusage: pmx-demo-db OUT_DIR [--alias-file FILE] [--large N]\n";
      return 2;
    }
  }
  if (out.empty()) {
    std::cerr << "usage: pmx-demo-db OUT_DIR [--alias-file FILE] [--large N]\n";
    return 2;
  }
  try {
    // The call stands inside the try block, so a folder that cannot be created gives one error
    // line and exit code 1.
    fs::create_directories(out);
    const pmx::demodb::Summary s =
        large > 0 ? pmx::demodb::WriteLargeDatabase(out, large) : pmx::demodb::WriteDemoDatabase(out);
    // A path given with --alias-file is used as it stands, relative to the current directory and
    // not to OUT_DIR.
    const fs::path alias = aliasFile.empty() ? fs::path(out) / "aliases.ini" : fs::path(aliasFile);
    pmx::demodb::WriteAliasFile(alias, out);
    std::cout << "pmx-demo-db: " << s.engines << " engines, " << s.dataSets << " data sets, "
              << s.cylinderRows << " cylinder records in "
              << pmx::platform::Utf8FromPath(fs::absolute(out).lexically_normal()) << "\n"
              << "alias file: " << pmx::platform::Utf8FromPath(fs::absolute(alias).lexically_normal())
              << " (use PARADOX_ALIAS_FILE="
              << pmx::platform::Utf8FromPath(fs::absolute(alias).lexically_normal()) << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "pmx-demo-db: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
