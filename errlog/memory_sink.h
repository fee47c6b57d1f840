// A sink that keeps every report in memory, for tests and for front ends that show the reports
// of one run.
#pragma once

#include <vector>

#include "errlog/basecom_interface.h"

namespace pmx::errlog {

class MemoryErrorSink : public ErrorSink {
 public:
  void Write(const ErrorReport& report) noexcept override {
    try {
      reports.push_back(report);
    } catch (...) {
      failed_ = true;
      ++lost_;
    }
  }
  std::string lastFailure() const override { return failed_ ? "out of memory" : std::string(); }
  std::uint64_t lost() const override { return lost_; }

  std::vector<ErrorReport> reports;

 private:
  bool failed_ = false;
  std::uint64_t lost_ = 0;
};

}  // namespace pmx::errlog
