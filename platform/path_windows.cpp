// The Windows form of replacing a file's contents: a temporary file written and flushed on its
// own, then put in place by ReplaceFileW or MoveFileExW.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/path.h"
#include "platform/path_internal.h"
#include "platform/wide_text.h"

namespace pmx::platform {

using detail::CheckPlainName;
using detail::RemoveStaleTemporaryFilesOnce;

namespace {

// The volume and the file index of a file or folder: its identity on Windows (the C runtime's
// stat leaves the index out, so the standard library's equivalent() depends on the spelling).
std::optional<std::pair<DWORD, ULONGLONG>> FileIdentity(const std::filesystem::path& path) {
  // No access asked for: only the attributes are read; everyone may go on reading and writing.
  HANDLE handle =
      CreateFileW(LongPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return std::make_pair(info.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

}  // namespace

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto first = FileIdentity(a);
  const auto second = FileIdentity(b);
  return first && second && *first == *second;
}

namespace detail {

// No temporary file of this program is guarded on Windows: the age alone decides.
std::optional<bool> RemoveGuardedTemporary(const std::filesystem::path&, const std::string&) {
  return std::nullopt;
}

}  // namespace detail

namespace {

// Writes the bytes, flushed to the disk, into a new temporary file of the folder and returns its
// path. On failure nothing remains and FileWriteError names `target`.
std::filesystem::path WriteTemporary(const std::filesystem::path& folder, const std::filesystem::path& target,
                                     const std::string& name, std::string_view bytes) {
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder / PathFromUtf8(TemporaryName(name, false));
    file = CreateFileW(LongPath(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) throw FileWriteError(target, LastErrorText());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0;
    done += written;
  }
  ok = ok && FlushFileBuffers(file) != 0;
  std::string failure = ok ? std::string() : LastErrorText();
  if (CloseHandle(file) == 0 && ok) ok = false, failure = LastErrorText();
  if (!ok) {
    DeleteFileW(LongPath(temporary).c_str());
    throw FileWriteError(target, failure);
  }
  return temporary;
}

// Puts the complete temporary file in place under the target's name in one step. An earlier file
// is replaced by ReplaceFileW, which keeps its attributes and access rights; a new name, or a file
// system where that fails, takes MoveFileExW. Returns an empty text or the system's reason; the
// temporary file is gone either way.
std::string PutInPlace(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  const std::wstring from = LongPath(temporary);
  const std::wstring to = LongPath(target);
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0)
    return {};
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return {};
  std::string failure = LastErrorText();
  DeleteFileW(from.c_str());
  return failure;
}

}  // namespace

std::filesystem::path WriteFileReplacing(const std::filesystem::path& folder, const std::string& name,
                                         std::string_view bytes) {
  const std::filesystem::path target = folder / PathFromUtf8(name);
  CheckPlainName(target, name);
  RemoveStaleTemporaryFilesOnce(folder);
  const std::filesystem::path temporary = WriteTemporary(folder, target, name, bytes);
  if (const std::string failure = PutInPlace(temporary, target); !failure.empty())
    throw FileWriteError(target, failure);
  return target;
}

// Windows has no flush of a whole volume for ordinary users: each staged file is flushed on its
// own and Commit only renames.
FileBatch::FileBatch(const std::filesystem::path& folder) : folder_(folder) {
  const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw FileWriteError(folder, "not a folder");
  RemoveStaleTemporaryFilesOnce(folder);
}

FileBatch::~FileBatch() { Discard(); }

void FileBatch::Stage(const std::string& name, std::string_view bytes) {
  const std::filesystem::path target = folder_ / PathFromUtf8(name);
  CheckPlainName(target, name);
  for (const Entry& entry : staged_) {
    if (entry.name == name) throw FileWriteError(target, "already written in this batch");
  }
  const std::filesystem::path temporary = WriteTemporary(folder_, target, name, bytes);
  try {
    staged_.push_back({name, Utf8FromPath(temporary)});
  } catch (...) {
    DeleteFileW(LongPath(temporary).c_str());
    throw;
  }
}

std::vector<FileBatch::Outcome> FileBatch::Commit(Group group) const {
  std::vector<Outcome> outcomes;
  outcomes.reserve(group.entries_.size());
  for (const Entry& entry : group.entries_) {
    const std::filesystem::path target = folder_ / PathFromUtf8(entry.name);
    outcomes.push_back({target, PutInPlace(PathFromUtf8(entry.temporary), target)});
  }
  group.entries_.clear();
  return outcomes;
}

void FileBatch::DiscardEntries(std::vector<Entry>& entries) const {
  for (const Entry& entry : entries) DeleteFileW(LongPath(PathFromUtf8(entry.temporary)).c_str());
  entries.clear();
}

}  // namespace pmx::platform
