// The state behind pmx::paradox::Table, shared by the reader's source files.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/paradox/internal.h"
#include "data/paradox/paradox.h"

namespace pmx::paradox {

struct Table::Impl {
  detail::ParsedFile file;
  OpenOptions options;
  detail::TextDecoder decoder;
  std::string path;    // empty for tables opened from bytes
  std::string mbName;  // the memo file's name for messages until it has been opened
  MbProvider mbProvider;
  mutable bool mbAsked = false;
  mutable std::unique_ptr<ByteSource> mb;
  mutable std::vector<std::string> warnings;  // open-time warnings, then memo warnings
  std::vector<Finding> findings;              // open-time and index-order findings
  std::vector<std::size_t> order;             // empty: stored order
  std::optional<IndexOrderInfo> indexInfo;

  std::size_t stored(std::size_t row) const {
    if (row >= file.rowCount) {
      throw std::out_of_range(file.fileName + ": row " + std::to_string(row) + " of " +
                              std::to_string(file.rowCount));
    }
    return order.empty() ? row : order[row];
  }
  std::span<const std::uint8_t> cellOfStored(std::size_t storedRow, std::size_t field) const {
    const Field& f = file.fields.at(field);
    return std::span(file.records).subspan(storedRow * file.header.recordSize + f.offset, f.width);
  }
  // Records a finding about this table; `fault` goes to the warnings as it is and, after the
  // table's file name, into the finding's text.
  void AddFinding(Finding::Kind kind, const std::string& concerned, const std::string& fault) {
    warnings.push_back(fault);
    findings.push_back(Finding{kind, concerned, file.fileName + ": " + fault, 0, 0});
  }
  const ByteSource& memoFile(const Field& f, std::size_t row) const;
  // The bytes of the blob of stored row `row`: a view of the record, of the memo window, or of
  // `spill` for a blob larger than the window; valid until the table's next read.
  std::span<const std::uint8_t> BlobBytes(std::size_t row, std::size_t field,
                                          std::vector<std::uint8_t>& spill) const;
  // The last stretch of the memo file read, which serves the reads that lie inside it.
  struct MemoWindow {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
  };
  mutable MemoWindow memoWindow;
  // The memo file's `length` bytes at `offset` (at most the window's size), which the caller has
  // checked to lie inside it, from the window, moved there first when it does not hold them.
  std::span<const std::uint8_t> MemoBytes(const ByteSource& memo, std::uint64_t offset,
                                          std::size_t length) const;
  // Copies the memo file's bytes at `offset`, which the caller has checked to lie inside it.
  void ReadMemo(const ByteSource& memo, std::uint64_t offset, std::span<std::uint8_t> dst) const;
};

namespace detail {
// The field `field` of `t`, which must be of one of the `allowed` types: std::out_of_range for a
// field index past the fields, std::invalid_argument ("... cannot be read as <what>") otherwise.
const Field& CheckedField(const Table& t, std::size_t field, std::initializer_list<FieldType> allowed,
                          const char* what);
}  // namespace detail

}  // namespace pmx::paradox
