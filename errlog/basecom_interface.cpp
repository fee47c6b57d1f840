// The error-variable arrays, report writing, and the choice of sink.
#include "errlog/basecom_interface.h"

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>

#include "errlog/log_file.h"

namespace pmx::errlog {

namespace {

// The calling thread's pair, built in place on first use. The storage itself is trivially
// destructible, so no destructor is registered to run at thread exit (see ThreadErrVarArrays).
struct PairStorage {
  alignas(TErrVarArray) unsigned char bytes[2 * sizeof(TErrVarArray)];
  bool made;
};
static_assert(std::is_trivially_destructible_v<PairStorage>);
thread_local PairStorage pair{};

TErrVarArray* PairArrays() { return std::launder(reinterpret_cast<TErrVarArray*>(pair.bytes)); }

}  // namespace

TErrVarArray& ThreadErrVarArray::get() const {
  if (!pair.made) {
    // One at a time: an array placement-new may ask for more room than the two arrays take.
    new (pair.bytes) TErrVarArray{};
    new (pair.bytes + sizeof(TErrVarArray)) TErrVarArray{};
    pair.made = true;
  }
  return PairArrays()[which_];
}

ThreadErrVarArrays::~ThreadErrVarArrays() {
  if (!pair.made) return;
  std::destroy_n(PairArrays(), 2);
  pair.made = false;
}

std::string CutShortText(std::string_view text) {
  if (text.size() <= kShortTextMax) return std::string(text);
  std::size_t cut = kShortTextMax;
  // Step back over continuation bytes (10xxxxxx) so the cut falls before a character's lead byte.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

void ClearErrVarArrays(TErrVarArray& array1, TErrVarArray& array2) noexcept {
  array1.fill(ShortText());
  array2.fill(ShortText());
}

namespace {

std::atomic<std::uint64_t> reportCount{0};
thread_local std::vector<ErrorReport>* reportBuffer = nullptr;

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
  if (!s.defaultLog) s.defaultLog = std::make_unique<FileErrorLog>(DefaultErrorLogPath());
  return *s.defaultLog;
}

std::shared_ptr<ErrorSink> SetErrorSink(std::shared_ptr<ErrorSink> sink) {
  SinkState& s = State();
  std::shared_ptr<ErrorSink> previous = std::move(s.chosen);
  if (previous) previous->Flush();
  s.chosen = std::move(sink);
  return previous;
}

void WriteToErrSystemDB(std::string_view unitTag, std::string_view routine, std::string_view message,
                        const TErrVarArray& array1, const TErrVarArray& array2, int flag) noexcept {
  if (reportBuffer == nullptr) reportCount.fetch_add(1, std::memory_order_relaxed);
  try {
    ErrorReport report;
    report.time = std::chrono::system_clock::now();
    report.unitTag = CutShortText(unitTag);
    report.routine = CutShortText(routine);
    report.message = CutShortText(message);
    report.vars1 = array1;
    report.vars2 = array2;
    report.flag = flag;
    if (reportBuffer != nullptr)
      reportBuffer->push_back(std::move(report));
    else
      CurrentErrorSink().Write(report);
  } catch (...) {
    // Out of memory while copying a report: the report is lost, the conversion goes on.
  }
}

void FlushErrorLog() noexcept {
  try {
    CurrentErrorSink().Flush();
  } catch (...) {
  }
}

std::string ErrorLogFailure() { return CurrentErrorSink().LastFailure(); }

std::filesystem::path ErrorLogLocation() { return CurrentErrorSink().Location(); }

std::uint64_t ErrorReportCount() noexcept { return reportCount.load(std::memory_order_relaxed); }

ScopedReportBuffer::ScopedReportBuffer() { reportBuffer = &reports_; }
ScopedReportBuffer::~ScopedReportBuffer() { reportBuffer = nullptr; }
std::vector<ErrorReport> ScopedReportBuffer::Take() {
  std::vector<ErrorReport> taken;
  taken.swap(reports_);
  return taken;
}

void ForwardReports(const std::vector<ErrorReport>& reports) noexcept {
  for (const ErrorReport& report : reports) {
    reportCount.fetch_add(1, std::memory_order_relaxed);
    try {
      CurrentErrorSink().Write(report);
    } catch (...) {
    }
  }
}

}  // namespace pmx::errlog
