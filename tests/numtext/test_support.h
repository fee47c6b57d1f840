// Shared fixture pieces for the conversion tests: a regional decimal separator for the length of a
// test, an in-memory error log and an alert counter.
#pragma once

#include <memory>

#include "errlog/basecom_interface.h"
#include "errlog/memory_sink.h"
#include "platform/beep.h"
#include "runtime/format_settings.h"

namespace pmx::testing {

class RegionalSeparator {
 public:
  explicit RegionalSeparator(char decimal, char thousand = '\0') : saved_(FormatSettings()) {
    FormatSettings().DecimalSeparator = decimal;
    if (thousand != '\0') FormatSettings().ThousandSeparator = thousand;
  }
  ~RegionalSeparator() { FormatSettings() = saved_; }
  RegionalSeparator(const RegionalSeparator&) = delete;
  RegionalSeparator& operator=(const RegionalSeparator&) = delete;

 private:
  TFormatSettings saved_;
};

// Every report and alert of one test, with clean error-variable arrays at the start.
class RecordedReports {
 public:
  RecordedReports()
      : sink_(std::make_shared<errlog::MemoryErrorSink>()), scope_(sink_), alerts_([this] { ++alertCount; }) {
    errlog::ClearErrVarArrays(errlog::ErrVarArray1, errlog::ErrVarArray2);
  }
  const std::vector<errlog::ErrorReport>& reports() const { return sink_->reports; }
  int alertCount = 0;

 private:
  std::shared_ptr<errlog::MemoryErrorSink> sink_;
  errlog::ScopedErrorSink scope_;
  platform::ScopedAlertHandler alerts_;
};

}  // namespace pmx::testing
