// The error-variable arrays, report writing, and the choice of sink.
#include "errlog/basecom_interface.h"

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "errlog/log_file.h"
#include "platform/quoted.h"

namespace pmx::errlog {

namespace {

// The calling thread's pair, built in place on first use. The storage itself is trivially
// destructible, so no destructor is registered to run at thread exit (see ThreadErrVarArrays).
struct PairStorage {
  // Raw room for the two arrays side by side. The alignment serves the second one too, because a
  // type's size is a multiple of its alignment.
  alignas(TErrVarArray) unsigned char bytes[2 * sizeof(TErrVarArray)];
  bool made;
};
// A member with a destructor of its own, added to the struct later, stops the build here.
static_assert(std::is_trivially_destructible_v<PairStorage>);
thread_local PairStorage pair{};

// Points at the first array, with the second at index 1. Valid only while pair.made is true.
TErrVarArray* PairArrays() { return std::launder(reinterpret_cast<TErrVarArray*>(pair.bytes)); }

}  // namespace

TErrVarArray& ThreadErrVarArray::get() const {
  if (!pair.made) {
    // One at a time: an array placement-new may ask for more room than the two arrays take.
    new (pair.bytes) TErrVarArray{};
    new (pair.bytes + sizeof(TErrVarArray)) TErrVarArray{};
    // Set only once both arrays stand, since ~ThreadErrVarArrays takes it to mean that there are
    // two arrays to destroy.
    pair.made = true;
  }
  return PairArrays()[which_];
}

ThreadErrVarArrays::~ThreadErrVarArrays() {
  if (!pair.made) return;
  std::destroy_n(PairArrays(), 2);
  // Lets the same thread build a fresh, empty pair if it touches the arrays again.
  pair.made = false;
}

namespace {

// The result borrows the caller's characters, so it must not outlive the text passed in.
std::string_view CutShortView(std::string_view text) { return platform::Utf8Prefix(text, kShortTextMax); }

}  // namespace

std::string CutShortText(std::string_view text) { return std::string(CutShortView(text)); }

void ClearErrVarArrays(TErrVarArray& array1, TErrVarArray& array2) noexcept {
  array1.fill(ShortText());
  array2.fill(ShortText());
}

namespace {

// Shared by all threads. Relaxed order is enough because no other data is published through it.
std::atomic<std::uint64_t> reportCount{0};
// Null means this thread's reports go straight to the sink. Otherwise it borrows the tally inside
// a living ScopedReportBuffer.
thread_local ReportTally* reportBuffer = nullptr;

struct SinkState {
  std::shared_ptr<ErrorSink> chosen;
  std::unique_ptr<FileErrorLog> defaultLog;  // made on first use, flushed when the process ends
};

SinkState& State() {
  static SinkState s;
  return s;
}

}  // namespace

ErrorSink& CurrentErrorSink() {
  SinkState& s = State();
  if (s.chosen) return *s.chosen;
  // The default log is made only when a caller needs it, and it stays in place while a chosen sink
  // takes over, so going back to it reuses the same object.
  if (!s.defaultLog) s.defaultLog = std::make_unique<FileErrorLog>(DefaultErrorLogPath());
  return *s.defaultLog;
}

std::shared_ptr<ErrorSink> SetErrorSink(std::shared_ptr<ErrorSink> sink) {
  SinkState& s = State();
  std::shared_ptr<ErrorSink> previous = std::move(s.chosen);
  // Flushed before it is handed back, because FlushErrorLog reaches only the current sink from
  // here on.
  if (previous) previous->Flush();
  s.chosen = std::move(sink);
  return previous;
}

void ErrorSink::WriteArrivals(const ErrorReport& report, std::uint64_t arrivals,
                              std::chrono::system_clock::time_point last) noexcept {
  if (arrivals == 0) return;
  Write(report);
  if (arrivals == 1) return;
  try {
    // With 3 arrivals, the first was written above with report.time and this loop writes two more,
    // both timed `last`. Only the copy needs the try, as Write does not throw.
    ErrorReport again = report;
    again.time = last;
    for (std::uint64_t i = 1; i < arrivals; ++i) Write(again);
  } catch (...) {
    // Out of memory while copying the report: the later arrivals are lost.
  }
}

namespace {

// Mixing in the running value makes the order of the fields count, so two fields that swap their
// texts normally give another hash.
void HashInto(std::size_t& hash, std::string_view text) {
  // The combination of boost::hash_combine, with the golden ratio's bits.
  hash ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

// The texts must already be cut, as they are in kept entries. Empty slots are hashed as well, so a
// text's slot number affects the result.
std::size_t HashOf(std::string_view unitTag, std::string_view routine, std::string_view message,
                   const TErrVarArray& array1, const TErrVarArray& array2, int flag) {
  std::size_t hash = static_cast<std::size_t>(flag);
  HashInto(hash, unitTag);
  HashInto(hash, routine);
  HashInto(hash, message);
  for (const ShortText& slot : array1) HashInto(hash, slot.str());
  for (const ShortText& slot : array2) HashInto(hash, slot.str());
  return hash;
}

// The time is left out, so the same report made later still counts as a repeat. The flag goes
// first as the cheapest test, and array2 goes before array1 because its slot 0 is what the
// conversion fills.
bool SameReport(const ErrorReport& kept, std::string_view unitTag, std::string_view routine,
                std::string_view message, const TErrVarArray& array1, const TErrVarArray& array2, int flag) {
  return kept.flag == flag && kept.message == message && kept.routine == routine && kept.unitTag == unitTag &&
         kept.vars2 == array2 && kept.vars1 == array1;
}

}  // namespace

void ReportTally::Add(std::string_view unitTag, std::string_view routine, std::string_view message,
                      const TErrVarArray& array1, const TErrVarArray& array2, int flag,
                      std::chrono::system_clock::time_point time, std::uint64_t arrivals) {
  // Cut before hashing and comparing: a 300-byte message is kept as at most 255 bytes, and its
  // uncut form would never match that entry.
  unitTag = CutShortView(unitTag);
  routine = CutShortView(routine);
  message = CutShortView(message);
  const std::size_t hash = HashOf(unitTag, routine, message, array1, array2, flag);
  // Different reports can share a hash, so each candidate is compared in full before it counts as
  // a repeat.
  const auto [from, to] = index_.equal_range(hash);
  for (auto it = from; it != to; ++it) {
    // The index holds positions rather than pointers, since entries_ may move its elements when it
    // grows.
    Entry& entry = entries_[it->second];
    ++comparisons_;
    if (SameReport(entry.report, unitTag, routine, message, array1, array2, flag)) {
      entry.arrivals += arrivals;
      // Only the last time moves on; report.time stays that of the first arrival.
      entry.last = time;
      arrivals_ += arrivals;
      return;
    }
  }
  Entry added;
  added.report.time = time;
  added.report.unitTag = std::string(unitTag);
  added.report.routine = std::string(routine);
  added.report.message = std::string(message);
  added.report.vars1 = array1;
  added.report.vars2 = array2;
  added.report.flag = flag;
  added.arrivals = arrivals;
  added.last = time;
  entries_.push_back(std::move(added));
  // The new entry has to be in the vector already, as its position is taken from the size: the
  // first one gets 0.
  index_.emplace(hash, entries_.size() - 1);
  arrivals_ += arrivals;
}

void ReportTally::Add(const ErrorReport& report) {
  Add(report.unitTag, report.routine, report.message, report.vars1, report.vars2, report.flag, report.time);
}

void WriteRepeatedToErrSystemDB(std::string_view unitTag, std::string_view routine, std::string_view message,
                                const TErrVarArray& array1, const TErrVarArray& array2, int flag,
                                std::uint64_t arrivals) noexcept {
  if (arrivals == 0) return;
  // Buffered reports are left uncounted here because ForwardReports counts them later; counting in
  // both places would double them.
  if (reportBuffer == nullptr) reportCount.fetch_add(arrivals, std::memory_order_relaxed);
  try {
    const auto now = std::chrono::system_clock::now();
    if (reportBuffer != nullptr) {
      reportBuffer->Add(unitTag, routine, message, array1, array2, flag, now, arrivals);
      return;
    }
    ErrorReport report;
    report.time = now;
    report.unitTag = CutShortText(unitTag);
    report.routine = CutShortText(routine);
    report.message = CutShortText(message);
    report.vars1 = array1;
    report.vars2 = array2;
    report.flag = flag;
    if (arrivals == 1)
      CurrentErrorSink().Write(report);
    else
      CurrentErrorSink().WriteArrivals(report, arrivals, now);
  } catch (...) {
    // Out of memory while copying a report: the report is lost, the conversion goes on.
  }
}

void WriteToErrSystemDB(std::string_view unitTag, std::string_view routine, std::string_view message,
                        const TErrVarArray& array1, const TErrVarArray& array2, int flag) noexcept {
  WriteRepeatedToErrSystemDB(unitTag, routine, message, array1, array2, flag, 1);
}

void FlushErrorLog() noexcept {
  // Getting the sink may build the default log, which can throw, and an exception leaving a
  // noexcept function would end the process.
  try {
    CurrentErrorSink().Flush();
  } catch (...) {
  }
}

std::string ErrorLogFailure() { return CurrentErrorSink().lastFailure(); }

std::filesystem::path ErrorLogLocation() { return CurrentErrorSink().location(); }

std::uint64_t ErrorReportsLost() { return CurrentErrorSink().lost(); }

std::uint64_t ErrorReportCount() noexcept { return reportCount.load(std::memory_order_relaxed); }

ScopedReportBuffer::ScopedReportBuffer() { reportBuffer = &reports_; }
// The pointer is thread-local, so the buffer must end on the thread that made it. Reports not
// taken by then are dropped.
ScopedReportBuffer::~ScopedReportBuffer() { reportBuffer = nullptr; }
ReportTally ScopedReportBuffer::Take() {
  ReportTally taken;
  // Swapping resets entries, index and counters together, while reportBuffer stays valid because
  // reports_ keeps its address.
  std::swap(taken, reports_);
  return taken;
}

void ForwardReports(const ReportTally& reports) noexcept {
  reportCount.fetch_add(reports.arrivals(), std::memory_order_relaxed);
  for (const ReportTally::Entry& entry : reports.entries()) {
    // The try sits inside the loop so that a failure on one report does not hold back those after
    // it.
    try {
      CurrentErrorSink().WriteArrivals(entry.report, entry.arrivals, entry.last);
    } catch (...) {
    }
  }
}

}  // namespace pmx::errlog
