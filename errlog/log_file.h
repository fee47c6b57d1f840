// The error log's file store: one human-readable line per report, appended to a text file through
// a buffer. Lines read
//   <UTC time ISO 8601> TAB <unit tag> TAB <routine> TAB <flag> TAB <message> [TAB <slot>=<text>]...
// with only the non-empty slots, named "Var1[i]" or "Var2[i]". Backslash, tab, CR and LF inside a
// text are written as \\ \t \r \n so that one report stays one line.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "errlog/basecom_interface.h"

namespace pmx::errlog {

// "pmx/errlog.txt" in the user's data folder (UserDataFolder(): ~/.local/share on Linux,
// %LOCALAPPDATA% on Windows). Empty when the user has no data folder.
std::filesystem::path DefaultErrorLogPath();

// The line a report is written as, without the line end.
std::string FormatReportLine(const ErrorReport& report);

class FileErrorLog : public ErrorSink {
 public:
  // Nothing is created until the first report arrives; then the folder and the file are.
  explicit FileErrorLog(std::filesystem::path path);
  ~FileErrorLog() override;  // flushes
  FileErrorLog(const FileErrorLog&) = delete;
  FileErrorLog& operator=(const FileErrorLog&) = delete;

  void Write(const ErrorReport& report) noexcept override;
  void Flush() noexcept override;
  std::string LastFailure() const override { return failure_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  void fail(const std::string& what) noexcept;
  std::filesystem::path path_;
  std::string buffer_;
  std::FILE* file_ = nullptr;
  bool broken_ = false;  // once the file cannot be opened or written, reports are dropped
  std::string failure_;
};

}  // namespace pmx::errlog
