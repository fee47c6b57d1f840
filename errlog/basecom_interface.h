// The error-log interface the conversion reports through: the two error-variable arrays, clearing
// them, and writing one report. Where reports go is a pluggable sink; by default an append-only
// log file in the user's data folder (errlog/log_file.h).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pmx::errlog {

// Longest text a slot, a unit tag, a routine name or a message can hold, in bytes.
inline constexpr std::size_t kShortTextMax = 255;
inline constexpr std::size_t kErrVarSlots = 13;

// Cuts a UTF-8 text to at most kShortTextMax bytes without splitting a multi-byte character.
std::string CutShortText(std::string_view text);

// One slot of an error-variable array: a short text, never longer than kShortTextMax bytes.
class ShortText {
 public:
  ShortText() = default;
  ShortText(std::string_view text) : text_(CutShortText(text)) {}            // NOLINT: assigned like a text
  ShortText(const char* text) : ShortText(std::string_view(text)) {}         // NOLINT
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}  // NOLINT
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const ShortText& a, const ShortText& b) = default;

 private:
  std::string text_;
};

using TErrVarArray = std::array<ShortText, kErrVarSlots>;

// One of the calling thread's two error-variable arrays: ErrVarArray1 and ErrVarArray2 below
// are used as the arrays themselves (indexed, assigned, passed as TErrVarArray&), and each
// thread reaches its own pair through them.
class ThreadErrVarArray {
 public:
  constexpr explicit ThreadErrVarArray(int which) : which_(which) {}
  TErrVarArray& get() const;
  operator TErrVarArray&() const { return get(); }  // NOLINT: stands for the array
  ShortText& operator[](std::size_t slot) const { return get()[slot]; }
  const ThreadErrVarArray& operator=(const TErrVarArray& values) const {  // NOLINT: assigns the array
    get() = values;
    return *this;
  }

 private:
  int which_;
};

// The two arrays handed with every report. The conversion only ever writes slot 0 of
// ErrVarArray2, with the text of the value a report concerns. Each thread has its own pair,
// made empty on its first use.
inline constexpr ThreadErrVarArray ErrVarArray1{0};
inline constexpr ThreadErrVarArray ErrVarArray2{1};

// Frees the calling thread's pair when it goes out of scope; a thread other than the main one
// that reports holds one for as long as it runs. The pair is kept in thread-local storage that
// has no destructor of its own, because MinGW's emulated thread-local storage may free a
// thread-local object before that object's destructor runs at thread exit, and the destructor
// then frees memory that is no longer its own.
class ThreadErrVarArrays {
 public:
  ThreadErrVarArrays() = default;
  ~ThreadErrVarArrays();
  ThreadErrVarArrays(const ThreadErrVarArrays&) = delete;
  ThreadErrVarArrays& operator=(const ThreadErrVarArrays&) = delete;
};

// Empties both arrays.
void ClearErrVarArrays(TErrVarArray& array1, TErrVarArray& array2) noexcept;

// One report as a sink receives it; every text already cut to kShortTextMax bytes.
struct ErrorReport {
  std::chrono::system_clock::time_point time;
  std::string unitTag;
  std::string routine;
  std::string message;
  TErrVarArray vars1;
  TErrVarArray vars2;
  int flag = 0;
};

// Where reports go. Write and Flush must not throw; a sink that cannot store a report remembers
// the failure and says so through lastFailure().
class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  virtual void Write(const ErrorReport& report) noexcept = 0;
  // `arrivals` (at least 1) arrivals of one report, the first at report.time, the last at `last`,
  // with no other report between them that this sink would tell apart from a run of them (see
  // ReportTally). The default writes the report `arrivals` times, the later ones timed `last`.
  virtual void WriteArrivals(const ErrorReport& report, std::uint64_t arrivals,
                             std::chrono::system_clock::time_point last) noexcept;
  virtual void Flush() noexcept {}
  // Empty while every report so far was stored; otherwise what went wrong first.
  virtual std::string lastFailure() const { return {}; }
  // How many arrivals of reports this sink has dropped so far (could not store): it only grows.
  virtual std::uint64_t lost() const { return 0; }
  // The file the reports go to; empty for a sink that keeps them elsewhere.
  virtual std::filesystem::path location() const { return {}; }
};

// Records one report: unit tag, routine, message (each cut to kShortTextMax bytes), copies of
// both arrays, and the flag (0 or 1). Never throws and never stops the caller.
void WriteToErrSystemDB(std::string_view unitTag, std::string_view routine, std::string_view message,
                        const TErrVarArray& array1, const TErrVarArray& array2, int flag) noexcept;

// `arrivals` reports alike at once, as that many calls of WriteToErrSystemDB in a row would make
// them (a sink or a report buffer receives them as one: ErrorSink::WriteArrivals). For a caller
// that knows a conversion would make the same report many times over.
void WriteRepeatedToErrSystemDB(std::string_view unitTag, std::string_view routine, std::string_view message,
                                const TErrVarArray& array1, const TErrVarArray& array2, int flag,
                                std::uint64_t arrivals) noexcept;

// The sink in use. Until one is set, the log file at DefaultErrorLogPath() (created on first use).
ErrorSink& CurrentErrorSink();
// Puts a sink in place and returns the previous one (null when the default was in use).
// A null argument goes back to the default log file.
std::shared_ptr<ErrorSink> SetErrorSink(std::shared_ptr<ErrorSink> sink);

// Writes out what the sink holds in its buffer; called at the end of each export and at exit.
void FlushErrorLog() noexcept;
// Empty while the error log works; otherwise a text a front end can show after its own
// "error log: " ("cannot write /home/a/.local/share/pmx/errlog.txt: No space left on device").
std::string ErrorLogFailure();
// The file the current sink writes to (empty when it keeps reports elsewhere).
std::filesystem::path ErrorLogLocation();
// How many reports the current sink has dropped so far (ErrorSink::lost()): a front end compares two
// readings, each after a FlushErrorLog, to learn how many of a step's reports reached the log.
std::uint64_t ErrorReportsLost();
// How many reports this process has handed to WriteToErrSystemDB so far, whatever the sink; a
// front end compares two readings to learn whether a step produced reports.
std::uint64_t ErrorReportCount() noexcept;

// Puts a sink in place for the lifetime of the object (tests, a front end's own log).
class ScopedErrorSink {
 public:
  explicit ScopedErrorSink(std::shared_ptr<ErrorSink> sink) : previous_(SetErrorSink(std::move(sink))) {}
  ~ScopedErrorSink() { SetErrorSink(std::move(previous_)); }
  ScopedErrorSink(const ScopedErrorSink&) = delete;
  ScopedErrorSink& operator=(const ScopedErrorSink&) = delete;

 private:
  std::shared_ptr<ErrorSink> previous_;
};

// Reports kept the way the log file keeps them between two flushes: each distinct report once, in
// the order of its first arrival, with the number of its arrivals and the time of the last. A
// conversion under a ',' separator makes one report per number, a handful of distinct ones many
// thousand times over: finding the one a report repeats costs a hash of its fields and, as a
// rule, one comparison, however many came before, and the room taken grows with the distinct
// reports only.
class ReportTally {
 public:
  struct Entry {
    ErrorReport report;  // as it first arrived
    std::uint64_t arrivals = 1;
    std::chrono::system_clock::time_point last;
  };

  // `arrivals` arrivals (at least 1) at `time`; the texts are cut to kShortTextMax bytes as
  // WriteToErrSystemDB cuts them.
  void Add(std::string_view unitTag, std::string_view routine, std::string_view message,
           const TErrVarArray& array1, const TErrVarArray& array2, int flag,
           std::chrono::system_clock::time_point time, std::uint64_t arrivals = 1);
  void Add(const ErrorReport& report);

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  // Every arrival so far.
  std::uint64_t arrivals() const { return arrivals_; }
  // Arrivals compared field by field with a kept entry: one for each repeat, and one more for
  // each kept entry that shares a new report's hash without being equal to it.
  std::uint64_t comparisons() const { return comparisons_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_multimap<std::size_t, std::size_t> index_;  // hash of the fields -> entry
  std::uint64_t arrivals_ = 0;
  std::uint64_t comparisons_ = 0;
};

// While one is alive on a thread, the reports that thread makes are kept in it instead of being
// handed to the sink, and are not counted yet; ForwardReports hands them on later, from the one
// thread that writes the log (a batch export's workers keep each data set's reports until its
// turn comes). They are kept as a ReportTally: a report that came before is counted, not kept
// again. Buffers do not nest.
class ScopedReportBuffer {
 public:
  ScopedReportBuffer();
  ~ScopedReportBuffer();
  ScopedReportBuffer(const ScopedReportBuffer&) = delete;
  ScopedReportBuffer& operator=(const ScopedReportBuffer&) = delete;
  // The reports kept so far, leaving the buffer empty.
  ReportTally Take();

 private:
  ReportTally reports_;
};

// Hands reports kept by a ScopedReportBuffer to the current sink, each distinct one with all its
// arrivals (WriteArrivals) in the order of first arrival, counting each arrival as
// WriteToErrSystemDB does. The log file then holds what the reports one by one would have left in
// it, unless it reached its limit of remembered reports meanwhile: then only the flush a
// "repeated N more times" line falls in can differ.
void ForwardReports(const ReportTally& reports) noexcept;

}  // namespace pmx::errlog
