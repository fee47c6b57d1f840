// Facts about each stored field kind, in one table: its type code and letter, the sizes a header
// may state, its width in the record, how a NULL looks and what kind of value a cell holds.
// The header check, the cell decoding and the tools all read them from here.
#pragma once

#include <cstdint>

#include "data/paradox/paradox.h"

namespace pmx::paradox {

// How a NULL (blank) cell is told from a stored value.
enum class NullRule : std::uint8_t {
  AllZero,        // every byte 0
  FirstByteZero,  // Alpha: the text is empty
  BcdBitClear,    // BCD: the 0x40 "present" bit of byte 0 is clear
  BlobLengthZero  // M, B, F, O, G: the length in the record's blob pointer is 0
};

struct FieldKind {
  FieldType type;
  char letter;           // Paradox's one-letter name
  const char* name;      // "Alpha", "Date", ...
  std::uint8_t minSize;  // the size a header may state: a fixed width has min == max; BCD states
  std::uint8_t maxSize;  // its decimal places
  std::uint8_t width;    // bytes in the record when fixed whatever the stated size (BCD: 17), else 0
  bool blob;             // a blob pointer in the record, the value possibly in the memo file
  NullRule null;
  CellKind cell;  // the alternative Table::cell() gives for a stored value
};

inline constexpr FieldKind kFieldKinds[] = {
    {FieldType::Alpha, 'A', "Alpha", 1, 255, 0, false, NullRule::FirstByteZero, CellKind::Text},
    {FieldType::Date, 'D', "Date", 4, 4, 0, false, NullRule::AllZero, CellKind::Date},
    {FieldType::Short, 'S', "Short", 2, 2, 0, false, NullRule::AllZero, CellKind::Integer},
    {FieldType::Long, 'I', "Long", 4, 4, 0, false, NullRule::AllZero, CellKind::Integer},
    {FieldType::Currency, '$', "Currency", 8, 8, 0, false, NullRule::AllZero, CellKind::Number},
    {FieldType::Number, 'N', "Number", 8, 8, 0, false, NullRule::AllZero, CellKind::Number},
    {FieldType::Logical, 'L', "Logical", 1, 1, 0, false, NullRule::AllZero, CellKind::Logical},
    {FieldType::Memo, 'M', "Memo", 10, 255, 0, true, NullRule::BlobLengthZero, CellKind::MemoText},
    {FieldType::Blob, 'B', "Blob", 10, 255, 0, true, NullRule::BlobLengthZero, CellKind::Blob},
    {FieldType::FormattedMemo, 'F', "FormattedMemo", 10, 255, 0, true, NullRule::BlobLengthZero,
     CellKind::MemoText},
    {FieldType::Ole, 'O', "OLE", 10, 255, 0, true, NullRule::BlobLengthZero, CellKind::Blob},
    {FieldType::Graphic, 'G', "Graphic", 10, 255, 0, true, NullRule::BlobLengthZero, CellKind::Blob},
    {FieldType::Time, 'T', "Time", 4, 4, 0, false, NullRule::AllZero, CellKind::Time},
    {FieldType::Timestamp, '@', "Timestamp", 8, 8, 0, false, NullRule::AllZero, CellKind::Timestamp},
    {FieldType::AutoInc, '+', "AutoInc", 4, 4, 0, false, NullRule::AllZero, CellKind::Integer},
    {FieldType::Bcd, '#', "BCD", 0, 32, 17, false, NullRule::BcdBitClear, CellKind::Bcd},
    {FieldType::Bytes, 'Y', "Bytes", 1, 255, 0, false, NullRule::AllZero, CellKind::Bytes},
};

// The kind of a type code as a header stores it; nullptr for an unknown code.
constexpr const FieldKind* FieldKindOfCode(std::uint8_t code) noexcept {
  for (const FieldKind& k : kFieldKinds)
    if (static_cast<std::uint8_t>(k.type) == code) return &k;
  return nullptr;
}

// The kind of a type (every FieldType value has one).
constexpr const FieldKind& FieldKindOf(FieldType type) noexcept {
  return *FieldKindOfCode(static_cast<std::uint8_t>(type));
}

// What a file of one header file type (0x04) is, chosen once when its header is read.
enum class FileRole : std::uint8_t {
  Table,         // .DB
  PrimaryIndex,  // .PX
  IndexEntries,  // .Xnn / .XGn: a secondary index's entries, in index order
  IndexTree      // .Ynn / .YGn: a B-tree over the entries' blocks
};

struct FileKind {
  std::uint8_t fileType;
  FileRole role;
  const char* description;
  bool keyed;       // Table: the leading fields form a primary key
  bool named;       // IndexEntries: the header stores the index's name (.XGn)
  bool maintained;  // IndexEntries: kept up to date when the table changes
  bool fieldNames;  // the header carries field names (and the 4.0 extension from version 5 on)
};

inline constexpr FileKind kFileKinds[] = {
    {0, FileRole::Table, "keyed table", true, false, false, true},
    {1, FileRole::PrimaryIndex, "primary index", false, false, false, false},
    {2, FileRole::Table, "table", false, false, false, true},
    {3, FileRole::IndexEntries, "index (not maintained)", false, false, false, true},
    {4, FileRole::IndexTree, "index tree", false, false, false, false},
    {5, FileRole::IndexEntries, "index", false, false, true, true},
    {6, FileRole::IndexEntries, "named index (not maintained)", false, true, false, true},
    {7, FileRole::IndexTree, "named index tree", false, true, false, false},
    {8, FileRole::IndexEntries, "named index", false, true, true, true},
};

// The kind of a header file type; nullptr for a value no Paradox file has.
constexpr const FileKind* FileKindOf(std::uint8_t fileType) noexcept {
  for (const FileKind& k : kFileKinds)
    if (k.fileType == fileType) return &k;
  return nullptr;
}

// Bytes a field of this kind and stated size takes in the record.
constexpr std::uint32_t RecordWidth(const FieldKind& kind, std::uint8_t statedSize) noexcept {
  return kind.width != 0 ? kind.width : statedSize;
}

}  // namespace pmx::paradox
