// Shared fixture pieces: the regional settings for the length of a test, and an in-memory error
// log with an alert counter. Header only, so tests, fuzz targets and benchmarks take it alike.
#pragma once

#include <memory>
#include <vector>

#include "errlog/basecom_interface.h"
#include "errlog/memory_sink.h"
#include "platform/beep.h"
#include "runtime/format_settings.h"

namespace pmx::testing {

// The regional settings in force (or the ones given) for the length of a scope; the settings in
// force before are put back at its end, whatever the test changed in between.
class RegionalSettings {
 public:
  RegionalSettings() : saved_(FormatSettings()) {}
  explicit RegionalSettings(const TFormatSettings& settings) : saved_(FormatSettings()) {
    FormatSettings() = settings;
  }
  ~RegionalSettings() { FormatSettings() = saved_; }
  RegionalSettings(const RegionalSettings&) = delete;
  RegionalSettings& operator=(const RegionalSettings&) = delete;

 private:
  TFormatSettings saved_;
};

// The settings in force with another decimal (and, when given, thousands) separator.
class RegionalSeparator : public RegionalSettings {
 public:
  explicit RegionalSeparator(char decimal, char thousand = '\0') {
    FormatSettings().DecimalSeparator = decimal;
    if (thousand != '\0') FormatSettings().ThousandSeparator = thousand;
  }
};

// Every report and alert of one test, with clean error-variable arrays at the start.
class RecordedReports {
 public:
  RecordedReports()
      : sink_(std::make_shared<errlog::MemoryErrorSink>()), scope_(sink_), alerts_([this] { ++alertCount; }) {
    errlog::ClearErrVarArrays(errlog::ErrVarArray1, errlog::ErrVarArray2);
  }
  const std::vector<errlog::ErrorReport>& reports() const { return sink_->reports; }
  // Forgets the reports made so far.
  void Clear() { sink_->reports.clear(); }
  int alertCount = 0;

 private:
  std::shared_ptr<errlog::MemoryErrorSink> sink_;
  errlog::ScopedErrorSink scope_;
  platform::ScopedAlertHandler alerts_;
};

}  // namespace pmx::testing
