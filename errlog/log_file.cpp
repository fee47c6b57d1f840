// The error log's file store: formatting a report as one line and appending it through a buffer.
#include "errlog/log_file.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/append_file.h"
#include "platform/path.h"
#include "platform/user_folders.h"

namespace pmx::errlog {
namespace {

// Reports are gathered up to this size before they go to the file.
constexpr std::size_t kBufferLimit = 64 * 1024;

// For "a", a tab and "b", the loop appends "a" and then the two characters \t, and the call after
// it adds the rest, "b". Line breaks are escaped too, so one report stays on one line.
void AppendEscaped(std::string& out, std::string_view text) {
  // Runs of ordinary characters go in one piece; only the four special ones are looked at.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The backslash is escaped as well; otherwise a text holding a backslash and a "t" would look
    // the same as one holding a tab.
    const char* escaped = c == '\\'   ? "\\\\"
                          : c == '\t' ? "\\t"
                          : c == '\r' ? "\\r"
                          : c == '\n' ? "\\n"
                                      : nullptr;
    if (escaped == nullptr) continue;
    out.append(text, from, i - from);
    out += escaped;
    from = i + 1;
  }
  out.append(text, from, text.size() - from);
}

// Takes 0 to 99 only, padding with a zero: 7 gives "07".
void AppendTwo(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

void AppendTime(std::string& out, std::chrono::system_clock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  // Rounding down instead of toward zero keeps the milliseconds from 0 to 999 even before 1970: -1
  // ms becomes second -1 plus 999 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day ymd(day);
  const auto secondOfDay =
      (seconds - std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch())).count();
  out += std::to_string(static_cast<int>(ymd.year()));
  out += '-';
  AppendTwo(out, static_cast<int>(static_cast<unsigned>(ymd.month())));
  out += '-';
  AppendTwo(out, static_cast<int>(static_cast<unsigned>(ymd.day())));
  out += 'T';
  // Second 45296 of the day gives 12, 34 and 56 in these three steps. The system clock counts in
  // UTC, hence the Z at the end.
  AppendTwo(out, static_cast<int>(secondOfDay / 3600));
  out += ':';
  AppendTwo(out, static_cast<int>(secondOfDay / 60 % 60));
  out += ':';
  AppendTwo(out, static_cast<int>(secondOfDay % 60));
  out += '.';
  // Three digits in two steps: 47 ms gives "0" here and "47" from AppendTwo.
  out += static_cast<char>('0' + millis / 100);
  AppendTwo(out, static_cast<int>(millis % 100));
  out += 'Z';
}

void AppendSlots(std::string& out, const TErrVarArray& slots, const char* name) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Empty slots are skipped, and the index written with each text still tells which slot it came
    // from, as in "Var2[0]=".
    if (slots[i].empty()) continue;
    out += '\t';
    out += name;
    out += '[';
    out += std::to_string(i);
    out += "]=";
    AppendEscaped(out, slots[i].str());
  }
}

// Everything of a report's line after its time: the part that tells two reports apart. The
// escaping keeps it unambiguous, so equal texts mean equal reports.
void AppendReportBody(std::string& line, const ErrorReport& report) {
  // The body starts with its own tab, so it can follow a time directly, both in a first line and
  // in a repeat line.
  line += '\t';
  AppendEscaped(line, report.unitTag);
  line += '\t';
  AppendEscaped(line, report.routine);
  line += '\t';
  line += std::to_string(report.flag);
  line += '\t';
  AppendEscaped(line, report.message);
  AppendSlots(line, report.vars1, "Var1");
  AppendSlots(line, report.vars2, "Var2");
}

// Counts the arrivals beyond the one that has its own line: 5 arrivals give "repeated 4 more
// times".
void AppendRepeatCount(std::string& line, std::uint64_t repeats) {
  line += "\trepeated ";
  line += std::to_string(repeats);
  line += repeats == 1 ? " more time" : " more times";
}

void AppendLineEnd(std::string& out) { out += platform::kLineEnd; }

}  // namespace

std::filesystem::path DefaultErrorLogPath() {
  try {
    return platform::UserDataFolder() / "pmx" / "errlog.txt";
  } catch (const platform::UserFolderError&) {
    // The empty path is not an error yet; WriteOut turns it into a failure when there is something
    // to write.
    return {};
  }
}

std::string FormatReportLine(const ErrorReport& report) {
  std::string line;
  line.reserve(64 + report.unitTag.size() + report.routine.size() + report.message.size());
  AppendTime(line, report.time);
  AppendReportBody(line, report);
  return line;
}

// Same body as the report's first line, but with the time of the last arrival in front and the
// count behind.
std::string FormatRepeatLine(const ErrorReport& report, std::chrono::system_clock::time_point last,
                             std::uint64_t repeats) {
  std::string line;
  AppendTime(line, last);
  AppendReportBody(line, report);
  AppendRepeatCount(line, repeats);
  return line;
}

// Puts ".old" before the extension: errlog.txt becomes errlog.old.txt in the same folder.
std::filesystem::path OlderLogPath(const std::filesystem::path& path) {
  std::filesystem::path older = path;
  older.replace_filename(platform::PathFromUtf8(platform::Utf8FromPath(path.stem()) + ".old" +
                                                platform::Utf8FromPath(path.extension())));
  return older;
}

FileErrorLog::FileErrorLog(std::filesystem::path path, std::uintmax_t sizeLimit)
    : path_(std::move(path)), sizeLimit_(sizeLimit) {}

FileErrorLog::~FileErrorLog() { Flush(); }

// Called with mutex_ held. The failure is final: broken_ is not reset here, and Record then only
// adds to lost_. What is dropped now is the lines waiting in the buffer plus the repeats not yet
// written as lines.
void FileErrorLog::Fail(const std::string& what) noexcept {
  broken_ = true;
  lost_ += bufferedArrivals_;
  for (const Remembered& r : remembered_) lost_ += r.repeats;
  bufferedArrivals_ = 0;
  buffer_.clear();
  remembered_.clear();
  index_.clear();
  try {
    // The first reason is kept, since later ones would hide what went wrong to begin with.
    if (failure_.empty()) failure_ = what;
  } catch (...) {
  }
}

void FileErrorLog::AddRepeatLines() {
  for (Remembered& r : remembered_) {
    // A report that came once already has its full line.
    if (r.repeats == 0) continue;
    AppendTime(buffer_, r.last);
    buffer_ += r.body;
    AppendRepeatCount(buffer_, r.repeats);
    AppendLineEnd(buffer_);
    bufferedArrivals_ += r.repeats;
    // The repeats now count in bufferedArrivals_. Zeroing them at once keeps Fail from counting
    // them twice if a later line runs out of memory.
    r.repeats = 0;
  }
  // index_ points into remembered_, so both are emptied together. The next arrival of any report
  // then gets a full line again.
  index_.clear();
  remembered_.clear();
}

void FileErrorLog::Write(const ErrorReport& report) noexcept { Record(report, 1, report.time); }

void FileErrorLog::WriteArrivals(const ErrorReport& report, std::uint64_t arrivals,
                                 std::chrono::system_clock::time_point last) noexcept {
  // Zero must not reach Record, where arrivals - 1 would wrap around to a huge count.
  if (arrivals != 0) Record(report, arrivals, last);
}

void FileErrorLog::Record(const ErrorReport& report, std::uint64_t arrivals,
                          std::chrono::system_clock::time_point last) noexcept {
  // Enough distinct reports are remembered for every export seen so far; past that, the counts
  // are written out early so that memory stays bounded.
  constexpr std::size_t kRememberedLimit = 4096;
  // Held to the end of the function. AddRepeatLines, WriteOut and Fail rely on it and must not
  // lock again, as std::mutex is not recursive.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) {
    lost_ += arrivals;
    return;
  }
  std::uint64_t kept = 0;  // of these arrivals, those a repeat count or the buffer holds so far
  try {
    body_.clear();
    AppendReportBody(body_, report);
    // A repeat adds no text to the buffer, only to its count; AddRepeatLines writes the total
    // later.
    if (const auto found = index_.find(body_); found != index_.end()) {
      Remembered& r = *found->second;
      r.repeats += arrivals;
      r.last = last;
      return;
    }
    if (remembered_.size() >= kRememberedLimit) AddRepeatLines();
    if (index_.empty()) index_.reserve(kRememberedLimit);
    Remembered& added = remembered_.emplace_back(Remembered{body_, arrivals - 1, last});
    // Set right after the entry is stored, since Fail will count its repeats from then on. If 5
    // arrivals fail after this point, 1 is added to lost_ below and Fail adds the other 4.
    kept = arrivals - 1;
    index_.emplace(added.body, &added);
    AppendTime(buffer_, report.time);
    buffer_ += body_;
    AppendLineEnd(buffer_);
    // Raised only after the line is complete, as the last step in the try, so a failure cannot
    // count this arrival twice.
    ++bufferedArrivals_;
  } catch (...) {
    lost_ += arrivals - kept;
    Fail("out of memory");
    return;
  }
  // A full buffer sends out its lines only; the repeat counts stay in memory and go on growing.
  if (buffer_.size() >= kBufferLimit) WriteOut();
}

void FileErrorLog::Flush() noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return;
  try {
    // The repeat lines must enter the buffer before WriteOut, which writes nothing but the buffer.
    AddRepeatLines();
  } catch (...) {
    Fail("out of memory");
    return;
  }
  WriteOut();
}

void FileErrorLog::WriteOut() noexcept {
  // With nothing to write, neither the folder nor the file is touched.
  if (broken_ || buffer_.empty()) return;
  try {
    if (path_.empty()) {
      Fail("no user data folder to keep it in");
      return;
    }
    if (!folderMade_) {
      // Tried once, with the error kept instead of thrown. It matters only if the append below
      // then finds no file.
      std::filesystem::create_directories(path_.parent_path(), folderError_);
      folderMade_ = true;
    }
    const platform::AppendOutcome outcome =
        platform::AppendWhole(path_, buffer_, sizeLimit_, OlderLogPath(path_));
    if (!outcome.ok) {
      // A file that is missing because its folder could not be made: the folder's reason
      // ("Read-only file system"), not the open's.
      const bool noFolder = outcome.error == ENOENT && folderError_;
      Fail("cannot write " + platform::Utf8FromPath(path_) + ": " +
           (noFolder ? folderError_.message() : outcome.reason));
      return;
    }
    // Cleared only after success, because on failure Fail needs the count to add these arrivals to
    // lost_.
    buffer_.clear();
    bufferedArrivals_ = 0;
  } catch (...) {
    Fail("cannot write the log file");
  }
}

}  // namespace pmx::errlog
