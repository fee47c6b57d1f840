// The Paradox table storage: alias to directory, directory to table file, cells to stored values.
#include "data/paradox_storage.h"

#include <cstdlib>
#include <system_error>

#include "data/schema.h"
#include "platform/ascii.h"
#include "platform/path.h"

namespace pmx::data {

using platform::AsciiUpper;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

constexpr double kMsPerDay = 86400000.0;
// Paradox counts days from 1 January of the year 1 (day 1); TDateTime from 30 December 1899.
constexpr double kParadoxDayOfTDateTimeZero = 693594.0;

class ParadoxRowSource final : public RowSource {
 public:
  ParadoxRowSource(std::string path, paradox::Table table)
      : path_(std::move(path)), table_(std::move(table)) {
    for (const paradox::Field& f : table_.fields()) {
      const StoredKind kind = StoredKindOf(f.type);
      int size = f.size;
      // A memo's stored size is its width in the record: the in-record part and a 10-byte leader.
      if (kind == StoredKind::Memo || kind == StoredKind::FormattedMemo || kind == StoredKind::Blob ||
          kind == StoredKind::Graphic || kind == StoredKind::Ole) {
        size = f.size > 10 ? f.size - 10 : 0;
      }
      fields_.push_back(StoredField{f.name, kind, size});
    }
  }

  std::string name() const override { return path_; }
  std::vector<TableFinding> findings() const override {
    std::vector<TableFinding> out;
    const std::filesystem::path file(path_);
    for (const paradox::Finding& f : table_.findings()) {
      TableFinding tf;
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
      tf.table = file.filename().string();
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
    try {
      return decode(row, field);
    } catch (const paradox::FormatError& e) {
      throw StorageError(e.what());
    }
  }

 private:
  StoredValue decode(std::size_t row, std::size_t field) const {
    StoredValue v;
    if (field >= fields_.size()) {
      throw std::out_of_range(path_ + ": no field " + std::to_string(field));
    }
    if (table_.isNull(row, field)) return v;
    v.isNull = false;
    switch (fields_[field].kind) {
      case StoredKind::Alpha:
        v.text = table_.text(row, field);
        break;
      case StoredKind::Short:
      case StoredKind::Long:
      case StoredKind::AutoInc:
        v.integer = table_.asInt(row, field);
        v.number = static_cast<double>(v.integer);
        break;
      case StoredKind::Number:
      case StoredKind::Currency:
        v.number = table_.asDouble(row, field);
        break;
      case StoredKind::Logical:
        v.integer = table_.asBool(row, field) ? 1 : 0;
        v.number = static_cast<double>(v.integer);
        break;
      case StoredKind::Date:
        v.number = paradox::dayNumberToTDateTime(table_.dateDayNumber(row, field));
        break;
      case StoredKind::Time:
        v.number = static_cast<double>(table_.timeMs(row, field)) / kMsPerDay;
        break;
      case StoredKind::Timestamp:
        v.number = table_.timestampMs(row, field) / kMsPerDay - kParadoxDayOfTDateTimeZero;
        break;
      case StoredKind::Memo:
      case StoredKind::FormattedMemo:
        v.text = table_.memoText(row, field);
        break;
      case StoredKind::Bcd:
        v.text = table_.bcdText(row, field);
        v.number = std::strtod(v.text.c_str(), nullptr);
        break;
      case StoredKind::Bytes: {
        const auto raw = table_.raw(row, field);
        v.text.assign(raw.begin(), raw.end());
        break;
      }
      case StoredKind::Blob:
      case StoredKind::Graphic:
      case StoredKind::Ole: {
        const auto bytes = table_.blobBytes(row, field);
        v.text.assign(bytes.begin(), bytes.end());
        break;
      }
    }
    return v;
  }

  std::string path_;
  paradox::Table table_;
  std::vector<StoredField> fields_;
};

// The table's file in the directory, its name's letter case ignored.
std::filesystem::path findTableFile(const std::filesystem::path& directory, const std::string& tableName) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    throw StorageError("database directory " + quoted(directory.string()) + " not found");
  }
  const std::filesystem::path exact = directory / tableName;
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  const std::string wanted = AsciiUpper(tableName);
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (AsciiUpper(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path();
  }
  if (ec)
    throw StorageError("database directory " + quoted(directory.string()) +
                       " cannot be read: " + ec.message());
  throw StorageError(quoted(tableName) + ": table not found in " + quoted(directory.string()));
}

}  // namespace

StoredKind StoredKindOf(paradox::FieldType type) {
  using paradox::FieldType;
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

bool ParadoxStorage::aliasExists(const std::string& alias) const { return registry_.Exists(alias); }

std::vector<std::string> ParadoxStorage::aliasParams(const std::string& alias) const {
  return registry_.Params(alias);
}

std::unique_ptr<RowSource> ParadoxStorage::openTable(const std::string& alias, const std::string& tableName,
                                                     const std::string& indexName) const {
  if (!registry_.Exists(alias)) {
    if (registry_.FileMissing()) {
      throw StorageError("cannot open " + quoted(tableName) + ": alias " + quoted(alias) +
                         " is not defined: the alias file " + quoted(registry_.Source()) + " does not exist");
    }
    throw StorageError("cannot open " + quoted(tableName) + ": alias " + quoted(alias) + " is not defined" +
                       (registry_.Source().empty() ? std::string() : " in " + quoted(registry_.Source())));
  }
  const std::string path = PathParameter(registry_.Params(alias)).value_or(std::string());
  if (path.empty()) {
    throw StorageError("cannot open " + quoted(tableName) + ": alias " + quoted(alias) + " has no PATH");
  }
  return OpenInDirectory(PathFromUtf8(NativePath(path)), tableName, indexName);
}

std::vector<std::string> ParadoxStorage::MissingTables(const std::filesystem::path& directory) {
  std::vector<std::string> missing;
  for (const SchemaTable& table : SchemaTables()) {
    try {
      findTableFile(directory, table.storedName);
    } catch (const StorageError&) {
      missing.emplace_back(table.storedName);
    }
  }
  return missing;
}

std::unique_ptr<RowSource> ParadoxStorage::OpenInDirectory(const std::filesystem::path& directory,
                                                           const std::string& tableName,
                                                           const std::string& indexName) {
  const std::filesystem::path file = findTableFile(directory, tableName);
  try {
    paradox::Table table = indexName.empty() ? paradox::Table::open(file.string())
                                             : paradox::Table::openInIndexOrder(file.string(), indexName);
    return std::make_unique<ParadoxRowSource>(file.string(), std::move(table));
  } catch (const paradox::FormatError& e) {
    throw StorageError(std::string(e.what()) + " (" + file.string() + ")");
  }
}

}  // namespace pmx::data
