// The error log's file store: one human-readable line per report, appended to a text file through
// a buffer. Lines read
//   <UTC time ISO 8601> TAB <unit tag> TAB <routine> TAB <flag> TAB <message> [TAB <slot>=<text>]...
// with only the non-empty slots, named "Var1[i]" or "Var2[i]". Backslash, tab, CR and LF inside a
// text are written as \\ \t \r \n so that one report stays one line. A report identical to one
// already written since the last flush is counted, not written again; the flush then adds that
// report's line once more, timed at its last arrival, ending in "<TAB>repeated N more times".
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "errlog/basecom_interface.h"

namespace pmx::errlog {

// "pmx/errlog.txt" in the user's data folder (UserDataFolder(): ~/.local/share on Linux,
// %LOCALAPPDATA% on Windows). Empty when the user has no data folder.
std::filesystem::path DefaultErrorLogPath();

// The line a report is written as, without the line end.
std::string FormatReportLine(const ErrorReport& report);

// The line that stands for `repeats` further arrivals of a report, the last at `last`.
std::string FormatRepeatLine(const ErrorReport& report, std::chrono::system_clock::time_point last,
                             std::uint64_t repeats);

// The name the log is moved to when it reaches its size limit: "errlog.txt" -> "errlog.old.txt".
std::filesystem::path OlderLogPath(const std::filesystem::path& path);

class FileErrorLog : public ErrorSink {
 public:
  static constexpr std::uintmax_t kDefaultSizeLimit = 10 * 1024 * 1024;

  // Nothing is created until the first report is written out; then the folder and the file are.
  // Only a regular file of the user's own is written (AppendWhole): a link in its place is refused,
  // and then, as when the file cannot be written at all, every report from then on is dropped,
  // counted by lost(), and lastFailure() says why ("cannot write <path>: <reason>").
  // When an append would take the file past `sizeLimit` bytes, the file is first moved to
  // OlderLogPath (one older file is kept) and a new one begun.
  explicit FileErrorLog(std::filesystem::path path, std::uintmax_t sizeLimit = kDefaultSizeLimit);
  ~FileErrorLog() override;  // flushes
  FileErrorLog(const FileErrorLog&) = delete;
  FileErrorLog& operator=(const FileErrorLog&) = delete;

  void Write(const ErrorReport& report) noexcept override;
  // As `arrivals` calls of Write, the later ones at `last`, at the cost of one.
  void WriteArrivals(const ErrorReport& report, std::uint64_t arrivals,
                     std::chrono::system_clock::time_point last) noexcept override;
  // Writes out the buffered lines and one repeat line per report that came again, then forgets
  // which reports were written.
  void Flush() noexcept override;
  std::string lastFailure() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }
  std::uint64_t lost() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
  }
  std::filesystem::path location() const override { return path_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Remembered {
    std::string body;  // the line after its time
    std::uint64_t repeats = 0;
    std::chrono::system_clock::time_point last;
  };

  void Record(const ErrorReport& report, std::uint64_t arrivals,
              std::chrono::system_clock::time_point last) noexcept;
  void AddRepeatLines();
  void WriteOut() noexcept;
  void Fail(const std::string& what) noexcept;

  // Several threads may write and flush: one at a time.
  mutable std::mutex mutex_;
  std::filesystem::path path_;
  std::uintmax_t sizeLimit_;
  std::string buffer_;
  // The reports written since the last flush, in order of first arrival; the map finds them by
  // their line's text (views into the stable deque elements).
  std::deque<Remembered> remembered_;
  std::unordered_map<std::string_view, Remembered*> index_;
  std::string body_;  // the incoming report's text, kept to spare an allocation per report
  bool folderMade_ = false;
  std::error_code folderError_;  // why the folder could not be made, if it could not
  bool broken_ = false;          // once the file cannot be written, reports are dropped
  std::string failure_;
  // Arrivals whose lines are in buffer_ (a repeat line stands for its count), and arrivals dropped.
  std::uint64_t bufferedArrivals_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace pmx::errlog
