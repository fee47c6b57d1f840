// The two regional decimal separators a benchmark that converts numbers runs under: '.' as the C
// locale gives it and ',' as de_DE gives it (every number conversion then makes a report). The
// benchmark takes the choice as one of its arguments (kDot, kComma) and registers both, side by
// side, so that each ',' figure has its '.' baseline from the same run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "errlog/basecom_interface.h"
#include "errlog/log_file.h"
#include "runtime/format_settings.h"

namespace pmx::benchsupport {

inline constexpr std::int64_t kDot = 0;
inline constexpr std::int64_t kComma = 1;

// For the run of one benchmark: the regional settings of the chosen locale (restored afterwards),
// and the reports going to a log file, as the programs have them, in the temp folder.
class SeparatorScope {
 public:
  SeparatorScope(benchmark::State& state, std::int64_t choice) : saved_(FormatSettings()) {
    const char expected = choice == kComma ? ',' : '.';
    FormatSettings() = TFormatSettings::FromLocale(choice == kComma ? "de_DE.UTF-8" : "C");
    if (FormatSettings().DecimalSeparator != expected)
      state.SkipWithError("the locale de_DE.UTF-8 is not installed (scripts/setup.sh makes it)");
    state.SetLabel(std::string("separator '") + expected + "'");
  }
  ~SeparatorScope() { FormatSettings() = saved_; }
  SeparatorScope(const SeparatorScope&) = delete;
  SeparatorScope& operator=(const SeparatorScope&) = delete;

  const std::shared_ptr<errlog::FileErrorLog>& log() const { return log_; }

 private:
  static std::filesystem::path LogPath() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pmx_bench_errlog_" + std::to_string(::getpid()));
    return folder / "errlog.txt";
  }

  TFormatSettings saved_;
  std::shared_ptr<errlog::FileErrorLog> log_ = std::make_shared<errlog::FileErrorLog>(LogPath());
  errlog::ScopedErrorSink sink_{log_};
};

// Removes the log folder of this process when the program ends.
struct SeparatorLogCleanup {
  SeparatorLogCleanup() = default;
  SeparatorLogCleanup(const SeparatorLogCleanup&) = delete;
  SeparatorLogCleanup& operator=(const SeparatorLogCleanup&) = delete;
  ~SeparatorLogCleanup() {
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("pmx_bench_errlog_" + std::to_string(::getpid())), ec);
  }
};
inline SeparatorLogCleanup separatorLogCleanup;

}  // namespace pmx::benchsupport
