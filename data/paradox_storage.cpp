// The Paradox table storage: alias to directory, directory to table file, cells to stored values.
#include "data/paradox_storage.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "data/schema.h"
#include "platform/ascii.h"
#include "platform/path.h"
#include "platform/quoted.h"

namespace pmx::data {

using platform::AsciiUpper;

namespace {

// Rethrows the exception in flight, thrown by the reader on the table `file`, as the storage's
// error: a fault in the table's files becomes a CorruptTableError naming the file at fault (the
// table's, its memo or index file) with the structure and offset; a file that cannot be opened
// and an index the table lacks stay plain StorageErrors. Anything else the reader throws on odd
// bytes (std::out_of_range and the like) is a CorruptTableError too. `suffix` is appended to the
// message. Memory exhaustion passes unchanged.
[[noreturn]] void RethrowFromReader(const std::filesystem::path& file, const std::string& suffix) {
  // Must be called from inside a catch block: a bare throw with no exception in flight ends the
  // program. Rethrowing here lets both callers share one set of handlers.
  try {
    throw;
  } catch (const paradox::FormatError& e) {
    const std::string message = std::string(e.what()) + suffix;
    // These two fields mark a request that cannot be met rather than damaged data, so they do not
    // become a CorruptTableError.
    if (e.field() == "open" || e.field() == "index") throw StorageError(message);
    // The reader names files without their directory. For the table /data/T.DB, a fault in T.MB is
    // reported as /data/T.MB, because memo and index files lie beside the table.
    const std::filesystem::path concerned =
        e.file() == platform::Utf8FromPath(file.filename()) ? file : file.parent_path() / e.file();
    // Each error class has its own npos for "no offset", so the marker is translated and not
    // passed on as a number.
    throw CorruptTableError(message, concerned, e.field(),
                            e.offset() == paradox::FormatError::npos ? CorruptTableError::npos : e.offset());
  } catch (const StorageError&) {
    // This handler and the one for bad_alloc must stand before std::exception, which would catch
    // memory exhaustion and report it as a corrupt table.
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    const std::string name = platform::Utf8FromPath(file.filename());
    std::string message = e.what();
    // Adds the table's name only when the message does not already begin with it, so it never
    // appears twice.
    if (message.rfind(name + ":", 0) != 0) message = name + ": " + message;
    throw CorruptTableError(message + suffix, file, "", CorruptTableError::npos);
  }
}

// Presents an opened reader table as a RowSource. The field list is built once in the constructor;
// values are decoded anew on each value() call, so a damaged cell or memo shows up only when it is
// read.
class ParadoxRowSource final : public RowSource {
 public:
  ParadoxRowSource(std::string path, paradox::Table table)
      : path_(std::move(path)), table_(std::move(table)) {
    // Reads the member table_, since the parameter `table` has been moved from by this point.
    for (const paradox::Field& f : table_.fields()) {
      const StoredKind kind = StoredKindOf(f.type);
      int size = f.size;
      // A memo's stored size is its width in the record: the in-record part and a 10-byte leader.
      if (kind == StoredKind::Memo || kind == StoredKind::FormattedMemo || kind == StoredKind::Blob ||
          kind == StoredKind::Graphic || kind == StoredKind::Ole) {
        // A field of size 50 keeps 40 bytes in the record and reports 40. Sizes of 10 or less
        // report 0 rather than a negative number.
        size = f.size > 10 ? f.size - 10 : 0;
      }
      fields_.push_back(StoredField{f.name, kind, size});
    }
  }

  std::string name() const override { return path_; }
  std::vector<TableFinding> findings() const override {
    std::vector<TableFinding> out;
    const std::filesystem::path file = platform::PathFromUtf8(path_);
    for (const paradox::Finding& f : table_.findings()) {
      TableFinding tf;
      // A kind added to the reader's enum needs a case here; without one tf.kind keeps whatever
      // TableFinding starts with.
      switch (f.kind) {
        case paradox::Finding::Kind::RecordCount:
          tf.kind = TableFinding::Kind::RecordCount;
          break;
        case paradox::Finding::Kind::BlockChain:
          tf.kind = TableFinding::Kind::BlockChain;
          break;
        case paradox::Finding::Kind::Index:
          tf.kind = TableFinding::Kind::Index;
          break;
      }
      tf.table = platform::Utf8FromPath(file.filename());
      // A finding may concern another file, such as an index, which is then placed in the table's
      // directory.
      tf.path = f.file == tf.table ? file : file.parent_path() / f.file;
      tf.text = f.text;
      tf.expected = f.expected;
      tf.found = f.found;
      out.push_back(std::move(tf));
    }
    return out;
  }
  const std::vector<StoredField>& fields() const override { return fields_; }
  std::size_t rowCount() const override { return table_.rowCount(); }

  StoredValue value(std::size_t row, std::size_t field) const override {
    // Checked outside the try block on purpose: a caller's bad index stays std::out_of_range,
    // while an out_of_range thrown by the reader below is turned into a CorruptTableError.
    if (row >= table_.rowCount() || field >= fields_.size()) {
      throw std::out_of_range(path_ + ": no cell at row " + std::to_string(row) + ", field " +
                              std::to_string(field));
    }
    try {
      return Decode(row, field);
    } catch (...) {
      RethrowFromReader(platform::PathFromUtf8(path_), "");
    }
  }

 private:
  // Spreads one cell over the StoredValue members: numeric kinds fill `number`, whole numbers and
  // logicals also `integer`, and text, raw bytes and blobs fill `text`. A blank sets only isNull
  // and leaves the rest at their defaults.
  StoredValue Decode(std::size_t row, std::size_t field) const {
    StoredValue v;
    // Not const, so that the visitor can move a string out of the cell instead of copying a long
    // memo.
    paradox::CellValue cell = table_.cell(row, field);
    v.isNull = std::holds_alternative<std::monostate>(cell);
    std::visit(
        paradox::CellVisitor{
            [](std::monostate) {},
            [&v](std::int64_t i) {
              // Both members are set, so a caller may read a whole number either way.
              v.integer = i;
              v.number = static_cast<double>(i);
            },
            [&v](double d) { v.number = d; },
            [&v](bool b) {
              v.integer = b ? 1 : 0;
              v.number = static_cast<double>(v.integer);
            },
            [&v](const paradox::CellDate& d) { v.number = paradox::DayNumberToTDateTime(d.dayNumber); },
            [&v](const paradox::CellTime& t) { v.number = paradox::TimeMsToTDateTime(t.ms); },
            [&v](const paradox::CellTimestamp& t) { v.number = paradox::TimestampMsToTDateTime(t.ms); },
            [&v](const paradox::CellBcd& b) {
              // The text keeps all of up to 32 digits; `number` is the nearest double, which holds
              // only about 17 significant digits.
              v.text = b.text;
              v.number = std::strtod(v.text.c_str(), nullptr);
            },
            [&v](std::string& text) { v.text = std::move(text); },
            [&v](const paradox::CellBytes& b) { v.text.assign(b.bytes.begin(), b.bytes.end()); },
            [&](const paradox::CellBlob&) {
              // The cell holds only the blob's length, so the contents are fetched here and copied
              // into the value. They may include zero bytes, so `text` must be used with its size
              // and not as a C string.
              const auto bytes = table_.blobBytes(row, field);
              v.text.assign(bytes.begin(), bytes.end());
            },
        },
        cell);
    return v;
  }

  std::string path_;
  paradox::Table table_;
  // Runs parallel to table_.fields(): the same index names the same field in both, which value()
  // relies on.
  std::vector<StoredField> fields_;
};

// The table's file in the directory, its name's letter case ignored; found whatever its kind, so
// that opening a folder or FIFO of the table's name fails naming it.
std::filesystem::path FindTableFile(const std::filesystem::path& directory, const std::string& tableName) {
  // Tries the name as given before scanning, so on a case-sensitive file system an exact match
  // wins over names that differ in case. `tableName` is compared with whole file names and so
  // includes the extension.
  std::error_code ec;
  // An error while checking also gives false, so a directory that cannot be examined is reported
  // as not found.
  if (!std::filesystem::is_directory(directory, ec)) {
    throw StorageError("database directory " + platform::Quoted(platform::Utf8FromPath(directory)) +
                       " not found");
  }
  const std::filesystem::path exact = directory / tableName;
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  // A folder, FIFO or device of that name is refused by the reader's open, naming it.
  if (std::filesystem::exists(exact, ec)) return exact;
  const std::string wanted = AsciiUpper(tableName);
  // With several names that differ only in case, the first one the system lists is taken.
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (AsciiUpper(platform::Utf8FromPath(it->path().filename())) == wanted) return it->path();
  }
  // Here ec tells only how the scan went, because the iterator's constructor clears what the
  // earlier checks left in it. An unreadable directory is thus reported as such and not as a
  // missing table.
  if (ec)
    throw StorageError("database directory " + platform::Quoted(platform::Utf8FromPath(directory)) +
                       " cannot be read: " + ec.message());
  throw StorageError(platform::Quoted(tableName) + ": table not found in " +
                     platform::Quoted(platform::Utf8FromPath(directory)));
}

}  // namespace

StoredKind StoredKindOf(paradox::FieldType type) {
  using paradox::FieldType;
  // There is no default case, so compilers that check switches over enums can point out a new
  // type. A value outside the enum falls through to Bytes below.
  switch (type) {
    case FieldType::Alpha:
      return StoredKind::Alpha;
    case FieldType::Date:
      return StoredKind::Date;
    case FieldType::Short:
      return StoredKind::Short;
    case FieldType::Long:
      return StoredKind::Long;
    case FieldType::Currency:
      return StoredKind::Currency;
    case FieldType::Number:
      return StoredKind::Number;
    case FieldType::Logical:
      return StoredKind::Logical;
    case FieldType::Memo:
      return StoredKind::Memo;
    case FieldType::Blob:
      return StoredKind::Blob;
    case FieldType::FormattedMemo:
      return StoredKind::FormattedMemo;
    case FieldType::Ole:
      return StoredKind::Ole;
    case FieldType::Graphic:
      return StoredKind::Graphic;
    case FieldType::Time:
      return StoredKind::Time;
    case FieldType::Timestamp:
      return StoredKind::Timestamp;
    case FieldType::AutoInc:
      return StoredKind::AutoInc;
    case FieldType::Bcd:
      return StoredKind::Bcd;
    case FieldType::Bytes:
      return StoredKind::Bytes;
  }
  return StoredKind::Bytes;
}

std::unique_ptr<ParadoxStorage> ParadoxStorage::FromEnvironment() {
  return std::make_unique<ParadoxStorage>(AliasRegistry::LoadDefault());
}

bool ParadoxStorage::AliasExists(const std::string& alias) const { return registry_.Exists(alias); }

std::vector<std::string> ParadoxStorage::AliasParams(const std::string& alias) const {
  return registry_.Params(alias);
}

// Resolves the alias to its PATH and leaves the rest to OpenInDirectory. Each way this can fail
// has its own message, quoting the table and the alias.
std::unique_ptr<RowSource> ParadoxStorage::OpenTable(const std::string& alias, const std::string& tableName,
                                                     const std::string& indexName) const {
  if (!registry_.Exists(alias)) {
    // A missing alias file would make every alias look undefined, so that cause is named first.
    if (registry_.fileMissing()) {
      throw StorageError("cannot open " + platform::Quoted(tableName) + ": alias " + platform::Quoted(alias) +
                         " is not defined: the alias file " + platform::Quoted(registry_.source()) +
                         " does not exist");
    }
    throw StorageError(
        "cannot open " + platform::Quoted(tableName) + ": alias " + platform::Quoted(alias) +
        " is not defined" +
        (registry_.source().empty() ? std::string() : " in " + platform::Quoted(registry_.source())));
  }
  // An alias with no PATH parameter and one whose PATH is empty end in the same error.
  const std::string path = PathParameter(registry_.Params(alias)).value_or(std::string());
  if (path.empty()) {
    throw StorageError("cannot open " + platform::Quoted(tableName) + ": alias " + platform::Quoted(alias) +
                       " has no PATH");
  }
  // The system would read the path only up to the NUL byte, and messages would end there.
  if (path.find('\0') != std::string::npos) {
    throw StorageError("cannot open " + platform::Quoted(tableName) + ": the PATH of alias " +
                       platform::Quoted(alias) + ", " + platform::Quoted(path) + ", holds a NUL byte");
  }
  return OpenInDirectory(platform::PathFromUtf8(platform::NativePath(path)), tableName, indexName);
}

// Looks only for the files and does not open them, so a damaged table is not listed. If the
// directory itself is missing, every schema table is returned.
std::vector<std::string> ParadoxStorage::MissingTables(const std::filesystem::path& directory) {
  std::vector<std::string> missing;
  for (const SchemaTable& table : SchemaTables()) {
    try {
      std::error_code ec;
      // FindTableFile also returns folders and devices of the wanted name, so being found is not
      // enough: only a regular file counts as present.
      if (!std::filesystem::is_regular_file(FindTableFile(directory, table.storedName), ec))
        missing.emplace_back(table.storedName);
    } catch (const StorageError&) {
      missing.emplace_back(table.storedName);
    }
  }
  return missing;
}

// Finds the file and opens it, in stored order when `indexName` is empty. Lookup errors leave
// directly; only the reader's errors need translating, so the try block starts after the lookup.
std::unique_ptr<RowSource> ParadoxStorage::OpenInDirectory(const std::filesystem::path& directory,
                                                           const std::string& tableName,
                                                           const std::string& indexName) {
  const std::filesystem::path file = FindTableFile(directory, tableName);
  try {
    paradox::Table table = indexName.empty()
                               ? paradox::Table::Open(platform::Utf8FromPath(file))
                               : paradox::Table::OpenInIndexOrder(platform::Utf8FromPath(file), indexName);
    return std::make_unique<ParadoxRowSource>(platform::Utf8FromPath(file), std::move(table));
  } catch (...) {
    // The suffix adds the full path, since the reader's messages give just the file name.
    // RethrowFromReader does not return, so no value is needed after it.
    RethrowFromReader(file, " (" + platform::Utf8FromPath(file) + ")");
  }
}

}  // namespace pmx::data
