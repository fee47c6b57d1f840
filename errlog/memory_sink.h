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
    }
  }
  std::string LastFailure() const override { return failed_ ? "out of memory" : std::string(); }

  std::vector<ErrorReport> reports;

 private:
  bool failed_ = false;
};

}  // namespace pmx::errlog
