// The error log's file store: formatting a report as one line and appending it through a buffer.
#include "errlog/log_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/user_folders.h"

namespace pmx::errlog {
namespace {

// Reports are gathered up to this size before they go to the file.
constexpr std::size_t kBufferLimit = 64 * 1024;

void appendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

void appendTwo(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

void appendTime(std::string& out, std::chrono::system_clock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day ymd(day);
  const auto secondOfDay =
      (seconds - std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch())).count();
  out += std::to_string(static_cast<int>(ymd.year()));
  out += '-';
  appendTwo(out, static_cast<int>(static_cast<unsigned>(ymd.month())));
  out += '-';
  appendTwo(out, static_cast<int>(static_cast<unsigned>(ymd.day())));
  out += 'T';
  appendTwo(out, static_cast<int>(secondOfDay / 3600));
  out += ':';
  appendTwo(out, static_cast<int>(secondOfDay / 60 % 60));
  out += ':';
  appendTwo(out, static_cast<int>(secondOfDay % 60));
  out += '.';
  out += static_cast<char>('0' + millis / 100);
  appendTwo(out, static_cast<int>(millis % 100));
  out += 'Z';
}

void appendSlots(std::string& out, const TErrVarArray& slots, const char* name) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].empty()) continue;
    out += '\t';
    out += name;
    out += '[';
    out += std::to_string(i);
    out += "]=";
    appendEscaped(out, slots[i].str());
  }
}

}  // namespace

std::filesystem::path DefaultErrorLogPath() {
  try {
    return UserDataFolder() / "pmx" / "errlog.txt";
  } catch (const UserFolderError&) {
    return {};
  }
}

std::string FormatReportLine(const ErrorReport& report) {
  std::string line;
  line.reserve(64 + report.unitTag.size() + report.routine.size() + report.message.size());
  appendTime(line, report.time);
  line += '\t';
  appendEscaped(line, report.unitTag);
  line += '\t';
  appendEscaped(line, report.routine);
  line += '\t';
  line += std::to_string(report.flag);
  line += '\t';
  appendEscaped(line, report.message);
  appendSlots(line, report.vars1, "Var1");
  appendSlots(line, report.vars2, "Var2");
  return line;
}

FileErrorLog::FileErrorLog(std::filesystem::path path) : path_(std::move(path)) {}

FileErrorLog::~FileErrorLog() {
  Flush();
  if (file_ != nullptr) std::fclose(file_);
}

void FileErrorLog::fail(const std::string& what) noexcept {
  broken_ = true;
  buffer_.clear();
  try {
    if (failure_.empty()) failure_ = what;
  } catch (...) {
  }
}

void FileErrorLog::Write(const ErrorReport& report) noexcept {
  if (broken_) return;
  try {
    buffer_ += FormatReportLine(report);
#ifdef _WIN32
    buffer_ += "\r\n";
#else
    buffer_ += '\n';
#endif
  } catch (...) {
    fail("error log: out of memory");
    return;
  }
  if (buffer_.size() >= kBufferLimit) Flush();
}

void FileErrorLog::Flush() noexcept {
  if (broken_ || buffer_.empty()) return;
  try {
    if (file_ == nullptr) {
      if (path_.empty()) {
        fail("error log: no user data folder to keep it in");
        return;
      }
      std::error_code ec;
      std::filesystem::create_directories(path_.parent_path(), ec);
      // Binary append: the line ends are written as they are, every write goes to the end.
#ifdef _WIN32
      file_ = ::_wfopen(path_.c_str(), L"ab");
#else
      file_ = std::fopen(path_.c_str(), "ab");
#endif
      if (file_ == nullptr) {
        fail("error log: cannot open " + path_.string() + ": " + std::strerror(errno));
        return;
      }
    }
    const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    const bool flushed = std::fflush(file_) == 0;
    if (written != buffer_.size() || !flushed) {
      fail("error log: cannot write " + path_.string() + ": " + std::strerror(errno));
      return;
    }
    buffer_.clear();
  } catch (...) {
    fail("error log: cannot write the log file");
  }
}

}  // namespace pmx::errlog
