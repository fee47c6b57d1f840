// Rows in a secondary index's order: follow the .X* entries when they agree with the table,
// otherwise sort the rows on the index fields the way Paradox orders them.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "data/paradox/bytes.h"
#include "data/paradox/table_impl.h"
#include "platform/ascii.h"

namespace pmx::paradox {

namespace {

using detail::ParsedFile;

// What an index file says about the table's fields, after it was found to belong to it.
struct IndexPlan {
  std::size_t m = 0;                  // index fields
  std::vector<std::size_t> dbFields;  // table field of each index field
  std::vector<bool> descending;
  bool caseInsensitive = false;
  bool keyed = false;
  std::size_t k = 0;  // key fields of the table
};

std::size_t DbFieldNumber(const ParsedFile& x, std::size_t i) {
  if (x.header.fieldNumbers.empty()) return i == 0 ? x.header.indexFieldNumber : 0;
  return x.header.fieldNumbers[i] & 0x7FFFu;
}

std::string IndexNameOf(const ParsedFile& x, const ParsedFile& db) {
  if (x.kind->named) return x.header.indexName;
  // A single-field, case-sensitive index is named after its field.
  const std::size_t fn = DbFieldNumber(x, 0);
  if (fn >= 1 && fn <= db.fields.size()) return db.fields[fn - 1].name;
  return x.fields.front().name;
}

// An .X* file name (secondary index entries), as opposed to .Y* (their B-tree) and others.
bool LooksLikeIndexFile(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot != std::string::npos && dot + 1 < name.size() && (name[dot + 1] == 'X' || name[dot + 1] == 'x');
}

bool SameShape(const Field& a, const Field& b) { return a.type == b.type && a.size == b.size; }

IndexPlan PlanFor(const ParsedFile& x, const ParsedFile& db) {
  IndexPlan plan;
  auto fail = [&](const std::string& why) -> void {
    throw FormatError(x.fileName, "index fields", FormatError::npos,
                      x.fileName + " does not belong to " + db.fileName + ": " + why);
  };
  plan.keyed = db.kind->keyed;
  plan.k = plan.keyed ? db.header.primaryKeyFields : 0;
  const std::size_t hidden = plan.keyed ? plan.k + 1 : 3;
  if (x.fields.size() <= hidden) fail("it has too few columns for an index of this table");
  plan.m = x.fields.size() - hidden;
  if (x.header.primaryKeyFields != plan.m + (plan.keyed ? plan.k : 2)) {
    fail("its key column count " + std::to_string(x.header.primaryKeyFields) + " does not fit");
  }
  bool anyFlagged = false;
  for (std::size_t i = 0; i < plan.m; ++i) {
    const std::size_t fn = DbFieldNumber(x, i);
    if (fn < 1 || fn > db.fields.size())
      fail("index column " + std::to_string(i + 1) + " names no field of the table");
    if (!SameShape(x.fields[i], db.fields[fn - 1])) {
      fail("index column \"" + x.fields[i].name + "\" differs from field \"" + db.fields[fn - 1].name + "\"");
    }
    plan.dbFields.push_back(fn - 1);
    const bool flagged = !x.header.fieldNumbers.empty() && (x.header.fieldNumbers[i] & 0x8000u) != 0;
    anyFlagged = anyFlagged || flagged;
    plan.descending.push_back(flagged);
  }
  // The header's descending bit applies to every field when no field carries its own mark.
  if (!anyFlagged && (x.header.indexFlags & 0x10) != 0) plan.descending.assign(plan.m, true);
  plan.caseInsensitive = (x.header.indexFlags & 0x01) != 0;
  if (plan.keyed) {
    for (std::size_t j = 0; j < plan.k; ++j) {
      if (!SameShape(x.fields[plan.m + j], db.fields[j])) fail("its key columns differ from the table's key");
    }
    if (x.fields[plan.m + plan.k].type != FieldType::Short) fail("its block-number column is not a short");
  } else {
    if (x.fields[plan.m].type != FieldType::Long || x.fields[plan.m + 1].type != FieldType::Short ||
        x.fields[plan.m + 2].type != FieldType::Short) {
      fail("its record-locator columns are not long, short, short");
    }
  }
  return plan;
}

class Folder {
 public:
  Folder(const detail::TextDecoder& d, bool active) : d_(d), active_(active) {}
  // Stored bytes of an alpha field, upper-cased for a case-insensitive index.
  std::string Key(std::span<const std::uint8_t> b, FieldType t) const {
    std::string s(b.begin(), b.end());
    if (active_ && t == FieldType::Alpha)
      for (char& c : s) c = static_cast<char>(d_.Upper(static_cast<std::uint8_t>(c)));
    return s;
  }

 private:
  const detail::TextDecoder& d_;
  bool active_;
};

// Follows the entries; returns the permutation or an empty vector with `why` set.
std::vector<std::size_t> FollowEntries(const ParsedFile& x, const ParsedFile& db, const IndexPlan& plan,
                                       const Folder& fold, std::string& why) {
  const std::size_t rows = db.rowCount;
  const std::size_t rs = db.header.recordSize;
  const std::size_t xs = x.header.recordSize;
  if (x.rowCount != rows) {
    why =
        x.fileName + " has " + std::to_string(x.rowCount) + " entries for " + std::to_string(rows) + " rows";
    return {};
  }
  auto dbCell = [&](std::size_t row, std::size_t f) {
    return std::span(db.records).subspan(row * rs + db.fields[f].offset, db.fields[f].width);
  };
  auto xCell = [&](std::size_t e, std::size_t c) {
    return std::span(x.records).subspan(e * xs + x.fields[c].offset, x.fields[c].width);
  };
  auto indexValuesMatch = [&](std::size_t e, std::size_t row) {
    for (std::size_t i = 0; i < plan.m; ++i) {
      const FieldType t = db.fields[plan.dbFields[i]].type;
      if (fold.Key(xCell(e, i), t) != fold.Key(dbCell(row, plan.dbFields[i]), t)) return false;
    }
    return true;
  };
  std::unordered_map<std::uint16_t, std::size_t> chainPos;
  for (std::size_t c = 0; c < db.chain.size(); ++c) chainPos.emplace(db.chain[c], c);
  auto blockRows = [&](std::uint16_t block, std::size_t& first, std::size_t& count) {
    const auto it = chainPos.find(block);
    if (it == chainPos.end()) return false;
    first = db.chainFirstRow[it->second];
    count = (it->second + 1 < db.chain.size() ? db.chainFirstRow[it->second + 1] : rows) - first;
    return true;
  };

  // The entries must be in index order themselves: a chain out of order is not trusted. Alpha
  // columns follow the language driver's collation, which is not known here: two entries that
  // differ first in an alpha column are not judged.
  for (std::size_t e = 1; e < rows; ++e) {
    int c = 0;
    bool judged = true;
    for (std::size_t i = 0; i < plan.m && c == 0; ++i) {
      const auto a = xCell(e - 1, i), b = xCell(e, i);
      c = std::memcmp(a.data(), b.data(), a.size());
      if (c != 0 && x.fields[i].type == FieldType::Alpha) judged = false;
      if (plan.descending[i]) c = -c;
    }
    if (!judged) continue;
    for (std::size_t j = 0; j < plan.k && c == 0; ++j) {
      const auto a = xCell(e - 1, plan.m + j), b = xCell(e, plan.m + j);
      c = std::memcmp(a.data(), b.data(), a.size());
      if (c != 0 && x.fields[plan.m + j].type == FieldType::Alpha) judged = false;
    }
    if (judged && c > 0) {
      why = "entries " + std::to_string(e) + " and " + std::to_string(e + 1) + " of " + x.fileName +
            " are out of order";
      return {};
    }
  }

  std::vector<std::size_t> order;
  order.reserve(rows);
  std::vector<bool> used(rows, false);
  if (plan.keyed) {
    auto pkOfRow = [&](std::size_t row) {
      std::string key;
      for (std::size_t j = 0; j < plan.k; ++j) key += fold.Key(dbCell(row, j), db.fields[j].type);
      return key;
    };
    std::unordered_map<std::string, std::size_t> byKey;
    for (std::size_t r = 0; r < rows; ++r) {
      if (!byKey.emplace(pkOfRow(r), r).second) {
        why = db.fileName + " holds two rows with the same key";
        return {};
      }
    }
    for (std::size_t e = 0; e < rows; ++e) {
      std::string key;
      for (std::size_t j = 0; j < plan.k; ++j) key += fold.Key(xCell(e, plan.m + j), db.fields[j].type);
      // The block number is where the row was when the entry was written: a hint only.
      const auto blk = static_cast<std::uint16_t>(detail::DecodeSignedInt(xCell(e, plan.m + plan.k)));
      std::size_t row = rows;
      std::size_t first = 0, count = 0;
      if (blockRows(blk, first, count)) {
        for (std::size_t r = first; r < first + count; ++r)
          if (pkOfRow(r) == key) {
            row = r;
            break;
          }
      }
      if (row == rows) {
        const auto it = byKey.find(key);
        if (it != byKey.end()) row = it->second;
      }
      if (row == rows) {
        why = "entry " + std::to_string(e + 1) + " of " + x.fileName + " matches no row";
        return {};
      }
      if (used[row]) {
        why = "two entries of " + x.fileName + " lead to row " + std::to_string(row + 1);
        return {};
      }
      if (!indexValuesMatch(e, row)) {
        why = "entry " + std::to_string(e + 1) + " of " + x.fileName +
              " holds other values than its row (stale index)";
        return {};
      }
      used[row] = true;
      order.push_back(row);
    }
  } else {
    for (std::size_t e = 0; e < rows; ++e) {
      // The meaning of the locator columns is not known for sure: accept a row only when its
      // index values agree with the entry.
      const auto blk = static_cast<std::uint16_t>(detail::DecodeSignedInt(xCell(e, plan.m + 1)));
      const auto tup =
          static_cast<std::size_t>(static_cast<std::uint16_t>(detail::DecodeSignedInt(xCell(e, plan.m + 2))));
      std::size_t first = 0, count = 0, row = rows;
      if (blockRows(blk, first, count)) {
        for (std::size_t cand : {tup % rs == 0 ? tup / rs : count, tup}) {
          if (cand < count && !used[first + cand] && indexValuesMatch(e, first + cand)) {
            row = first + cand;
            break;
          }
        }
      }
      if (row == rows) {
        why = "entry " + std::to_string(e + 1) + " of " + x.fileName + " cannot be placed";
        return {};
      }
      used[row] = true;
      order.push_back(row);
    }
  }
  return order;
}

std::vector<std::size_t> SortRows(const ParsedFile& db, const IndexPlan& plan, const Folder& fold) {
  const std::size_t rs = db.header.recordSize;
  auto cell = [&](std::size_t row, std::size_t f) {
    return std::span(db.records).subspan(row * rs + db.fields[f].offset, db.fields[f].width);
  };
  // Stored bytes compare in value order for every fixed type (sign bit flipped, big-endian), and
  // a NULL (all zero) comes first. Alpha compares bytewise, upper-cased when case-insensitive.
  auto compareRows = [&](std::size_t a, std::size_t b) {
    for (std::size_t i = 0; i < plan.m; ++i) {
      const std::size_t f = plan.dbFields[i];
      const FieldType t = db.fields[f].type;
      const std::string ka = fold.Key(cell(a, f), t), kb = fold.Key(cell(b, f), t);
      int c = ka.compare(kb);
      if (c != 0) return plan.descending[i] ? c > 0 : c < 0;
    }
    // Ties go by the key ascending (keyed tables); stable over chain order otherwise.
    for (std::size_t j = 0; j < plan.k; ++j) {
      const auto ca = cell(a, j), cb = cell(b, j);
      const int c = std::memcmp(ca.data(), cb.data(), ca.size());
      if (c != 0) return c < 0;
    }
    return false;
  };
  std::vector<std::size_t> order(db.rowCount);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), compareRows);
  return order;
}

}  // namespace

void Table::ApplyIndexOrder(const std::string& indexName,
                            std::vector<std::unique_ptr<ByteSource>> indexFiles) {
  Impl& t = *impl_;
  std::vector<std::string> unreadable;
  std::vector<std::string> unreadableFiles;
  for (auto& src : indexFiles) {
    // .Y*, .PX and other files are skipped; an .X* file of another kind, or of none, is a damaged
    // index and goes on to fail below.
    const FileKind* kind = detail::PeekFileKind(*src);
    if ((kind == nullptr || kind->role != FileRole::IndexEntries) && !LooksLikeIndexFile(src->name()))
      continue;
    ParsedFile x;
    detail::TextDecoder decoder;
    OpenOptions xo = t.options;
    try {
      detail::ParseHeader(*src, FileRole::IndexEntries, xo, decoder, x);
    } catch (const FormatError& e) {
      unreadable.push_back(e.what());
      unreadableFiles.push_back(src->name());
      continue;
    }
    if (!platform::AsciiEqualsNoCase(IndexNameOf(x, t.file), indexName)) continue;

    const IndexPlan plan = PlanFor(x, t.file);
    IndexOrderInfo info;
    info.indexName = indexName;
    info.indexFile = x.fileName;
    const Folder fold(t.decoder, plan.caseInsensitive);
    std::string why;
    std::vector<std::size_t> order;
    bool alphaKey = false;
    for (std::size_t f : plan.dbFields) alphaKey = alphaKey || t.file.fields[f].type == FieldType::Alpha;
    if (alphaKey && !platform::AsciiEqualsNoCase(x.header.sortOrderId, t.file.header.sortOrderId)) {
      why = x.fileName + " was sorted with \"" + x.header.sortOrderId + "\", the table uses \"" +
            t.file.header.sortOrderId + "\"";
    } else {
      try {
        detail::WalkBlocks(*src, x);
        order = FollowEntries(x, t.file, plan, fold, why);
      } catch (const FormatError& e) {
        why = e.what();
      }
    }
    if (order.empty() && t.file.rowCount > 0) {
      order = SortRows(t.file, plan, fold);
      info.fromIndexFile = false;
      info.fallbackReason = why;
      t.AddFinding(Finding::Kind::Index, x.fileName,
                   "index \"" + indexName + "\": " + why + "; rows sorted on the index fields instead");
    } else {
      info.fromIndexFile = why.empty();
      info.fallbackReason = why;
    }
    t.order = std::move(order);
    t.indexInfo = std::move(info);
    return;
  }
  if (!unreadable.empty()) {
    // The index may be the damaged file: its fields cannot be known, so the rows keep their
    // stored order and the damage is reported.
    IndexOrderInfo info;
    info.indexName = indexName;
    info.indexFile = unreadableFiles.front();
    info.fromIndexFile = false;
    info.fallbackReason = "unreadable index file: " + unreadable.front();
    t.AddFinding(Finding::Kind::Index, unreadableFiles.front(),
                 "index \"" + indexName + "\" cannot be used (" + info.fallbackReason +
                     "); rows kept in stored order");
    t.order.clear();
    t.indexInfo = std::move(info);
    return;
  }
  throw FormatError(t.file.fileName, "index", FormatError::npos,
                    t.file.fileName + " has no index named \"" + indexName + "\"");
}

}  // namespace pmx::paradox
