// pxdump [--index NAME] [--header-raw] [--codepage N] TABLE.DB
// Prints the table as JSON: {"header": {...}, "fields": [[letter, size, name], ...], "rows": [...]},
// rows in stored order or in the named secondary index's order. Exit code 1: the table cannot be
// read; 2: a bad command line. Either way one line on stderr.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "data/paradox/paradox.h"

namespace px = pmx::paradox;

namespace {

// Quotes and escapes a string for JSON. Bytes from 0x20 up, apart from the quote and the
// backslash, pass through unchanged, so UTF-8 input stays UTF-8.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative, pass
  // the test for control characters below and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Shortest text that reads back as the same double.
std::string JsonDouble(double v) {
  // JSON has no literals for NaN and the infinities, so they are written as strings.
  if (!std::isfinite(v)) return JsonString(std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity"));
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero; the end of the text comes from the returned pointer.
  std::string s(buf, r.ptr);
  // Keep it a JSON number that still looks like a float ("40.0", as other decoders print it).
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Two lower-case digits per byte, high half first, in the order of the bytes: 0x0A 0xFF gives
// "0aff".
std::string HexBytes(std::span<const std::uint8_t> b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// A day number out of range becomes a marker text instead of an error, so one bad cell does not
// stop the dump. The check has to come before the cast, which narrows to 32 bits.
std::string DateText(std::int64_t day) {
  if (!px::IsValidDayNumber(day)) return "INVALID_DATE(" + std::to_string(day) + ")";
  const px::CivilDate c = px::CivilFromDayNumber(static_cast<std::int32_t>(day));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year, c.month, c.day);
  return buf;
}

// Expects a time of day that is not negative; the callers see to the range, and the hours are not
// wrapped at 24. For example, 45296789 ms gives 12:34:56.789.
std::string TimeText(std::int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return buf;
}

// Splits a millisecond count into a day number and a time of day. Values that are not finite or
// whose day is out of range are printed as a marker holding the raw number.
std::string TimestampText(double v) {
  const double days = std::floor(v / static_cast<double>(px::kMsPerDay));
  // The test for finite values runs first, and the day is then held between -1 and 1e8, because
  // casting a NaN or a huge double to an integer is undefined.
  if (!std::isfinite(v) ||
      !px::IsValidDayNumber(static_cast<std::int64_t>(std::fmax(-1.0, std::fmin(days, 1e8))))) {
    return "INVALID_TS(" + JsonDouble(v) + ")";
  }
  // The day is taken again from the rounded total, so that a value 0.3 ms before midnight becomes
  // 00:00:00.000 of the next day. Rounding only the time would print 24:00:00.000 on the old day.
  const auto total = std::llround(v);
  const std::int64_t day = total / px::kMsPerDay;
  return DateText(day) + "T" + TimeText(total % px::kMsPerDay);
}

// Returns one cell as finished JSON, with a separate form for each kind of value. Of a blob only
// the length is shown, not the content. A FormatError passes through to main, which turns it into
// an error object for that cell.
std::string Cell(const px::Table& t, std::size_t r, std::size_t f) {
  return std::visit(
      px::CellVisitor{
          [](std::monostate) -> std::string { return "null"; },
          [](std::int64_t v) -> std::string { return std::to_string(v); },
          [](double v) -> std::string { return JsonDouble(v); },
          [](bool v) -> std::string { return v ? "true" : "false"; },
          [](const px::CellDate& d) -> std::string { return JsonString(DateText(d.dayNumber)); },
          [](const px::CellTime& tm) -> std::string {
            // TimeText does not check its range, so a negative time or one of a full day or more
            // is caught here and printed as a marker.
            return JsonString(tm.ms >= 0 && tm.ms < px::kMsPerDay
                                  ? TimeText(tm.ms)
                                  : "INVALID_TIME(" + std::to_string(tm.ms) + ")");
          },
          [](const px::CellTimestamp& ts) -> std::string { return JsonString(TimestampText(ts.ms)); },
          [](const px::CellBcd& b) -> std::string { return JsonString(b.text); },
          [](const std::string& text) -> std::string { return JsonString(text); },
          [](const px::CellBytes& b) -> std::string { return JsonString(HexBytes(b.bytes)); },
          [](const px::CellBlob& b) -> std::string { return "{\"len\": " + std::to_string(b.length) + "}"; },
      },
      t.cell(r, f));
}

// A little-endian number in the file header: its position and width in bytes, and the name printed
// for it. RawFields collects the value in 64 bits, so a size must not exceed 8.
struct RawField {
  unsigned offset;
  unsigned size;
  const char* name;
};
// The fixed header fields by offset (the extension only when the file has it).
constexpr RawField kFixed[] = {
    {0x00, 2, "recordSize"},       {0x02, 2, "headerSize"},          {0x04, 1, "fileType"},
    {0x05, 1, "maxTableSize"},     {0x06, 4, "numRecords"},          {0x0A, 2, "usedBlocks"},
    {0x0C, 2, "fileBlocks"},       {0x0E, 2, "firstBlock"},          {0x10, 2, "lastBlock"},
    {0x12, 2, "changeCounter"},    {0x14, 1, "modifiedFlags1"},      {0x15, 1, "indexFieldNumber"},
    {0x1E, 2, "indexRoot"},        {0x20, 1, "numIndexLevels"},      {0x21, 2, "numFields"},
    {0x23, 2, "primaryKeyFields"}, {0x25, 4, "encryption1"},         {0x29, 1, "sortOrder"},
    {0x2A, 1, "modifiedFlags2"},   {0x38, 1, "writeProtected"},      {0x39, 1, "fileVersionID"},
    {0x3A, 2, "maxBlocks"},        {0x3D, 1, "auxPasswords"},        {0x49, 4, "autoInc"},
    {0x4D, 2, "firstFreeBlock"},   {0x4F, 1, "indexUpdateRequired"}, {0x51, 2, "realHeaderSize"},
    {0x55, 1, "indexFlags"},       {0x56, 1, "unknown56"},
};
// Read only if the header says the extension is present. Without it these offsets can hold
// something else: the index files that BuildTree writes start their column descriptors at 0x58.
constexpr RawField kExtension[] = {
    {0x58, 2, "fileVerID2"},     {0x5A, 2, "fileVerID3"}, {0x5C, 4, "encryption2"},
    {0x60, 4, "fileUpdateTime"}, {0x64, 2, "hiFieldID"},  {0x66, 2, "hiFieldIDinfo"},
    {0x6A, 2, "dosCodePage"},
};

// Appends one JSON object per header field, separated by commas; the caller writes the enclosing
// brackets. Each object has the bytes in file order and the number they form.
void RawFields(const px::Table& t, std::string& out) {
  const auto hb = t.headerBytes();
  auto one = [&](const RawField& f, bool first) {
    std::uint64_t value = 0;
    // Runs from the last byte down to the first, as the numbers are little-endian: the bytes 34 12
    // give 0x12, then 0x1234, which is 4660, while "raw" shows "3412". Testing before the
    // decrement lets the unsigned counter stop at zero.
    for (unsigned i = f.size; i-- > 0;) value = (value << 8) | hb[f.offset + i];
    char off[16];
    std::snprintf(off, sizeof off, "0x%02X", f.offset);
    out += std::string(first ? "" : ", ") + "{\"offset\": \"" + off + "\", \"name\": \"" + f.name +
           "\", \"raw\": \"" + HexBytes(hb.subspan(f.offset, f.size)) +
           "\", \"value\": " + std::to_string(value) + "}";
  };
  bool first = true;
  for (const RawField& f : kFixed) {
    one(f, first);
    first = false;
  }
  if (t.header().hasExtension)
    for (const RawField& f : kExtension) one(f, false);
}

// A bad command line: one line naming the fault and the usage, exit code 2.
int Usage(const std::string& fault) {
  std::cerr << "pxdump: " << fault
            << "; usage: pxdump [--index NAME] [--header-raw] [--codepage N] TABLE.DB\n";
  return 2;
}

// A code page number 0..65535 (0: the header's), digits only.
bool ParseCodePage(const std::string& text, std::uint16_t& out) {
  // At most five digits get through, so stoul can neither throw nor overflow. Signs and spaces
  // have to be refused here because stoul would accept them.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long v = std::stoul(text);
  if (v > 65535) return false;
  // The output is set only on success; a refused text leaves the option as it was.
  out = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty index name means stored order, which is why an empty value for --index is refused
  // below.
  std::string index, path;
  bool headerRaw = false;
  px::OpenOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--index" || a == "--codepage") {
      if (i + 1 >= argc) return Usage(a + " needs a value");
      // The next argument is taken as the value even if it starts with a dash, so "--index
      // --header-raw" asks for an index of that name.
      const std::string value = argv[++i];
      if (a == "--index") {
        if (value.empty()) return Usage("--index needs an index name");
        index = value;
      } else if (!ParseCodePage(value, options.codePageOverride)) {
        return Usage("--codepage needs a code page number 0..65535, not \"" + value + "\"");
      }
    } else if (a == "--header-raw") {
      headerRaw = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option \"" + a + "\"");
    } else if (a.empty()) {
      return Usage("the table path is empty");
    } else if (path.empty()) {
      path = a;
    } else {
      return Usage("one table only (\"" + path + "\" and \"" + a + "\")");
    }
  }
  if (path.empty()) return Usage("no table given");
  try {
    px::Table t =
        index.empty() ? px::Table::Open(path, options) : px::Table::OpenInIndexOrder(path, index, options);
    const px::Header& h = t.header();
    // Rows and header are collected in strings and printed in one go at the end, so a failure on
    // the way leaves stdout empty instead of holding half a JSON document.
    std::string rows = "[";
    for (std::size_t r = 0; r < t.rowCount(); ++r) {
      rows += r ? ",\n  [" : "\n  [";
      for (std::size_t f = 0; f < t.fields().size(); ++f) {
        if (f) rows += ", ";
        // A cell that cannot be decoded becomes an error object in its own place, so the later
        // columns keep their positions. Other exceptions reach the outer handler and end the run
        // with exit code 1.
        try {
          rows += Cell(t, r, f);
        } catch (const px::FormatError& e) {
          rows += "{\"error\": " + JsonString(e.what()) + "}";
        }
      }
      rows += "]";
    }
    rows += "]";
    std::string out = "{\"header\": {";
    out += "\"file\": " + JsonString(t.fileName());
    out += ", \"fileType\": " + std::to_string(h.fileType);
    out += ", \"versionId\": " + std::to_string(h.fileVersionId);
    out += ", \"codePage\": " + std::to_string(t.codePage());
    out += ", \"sortOrderId\": " + JsonString(h.sortOrderId);
    out += ", \"headerSize\": " + std::to_string(h.headerSize);
    out += ", \"blockSize\": " + std::to_string(h.blockSize);
    out += ", \"recordSize\": " + std::to_string(h.recordSize);
    // The count claimed by the header stands next to the number of rows actually decoded, so that
    // a difference between them shows in the output.
    out += ", \"numRecordsHeader\": " + std::to_string(h.numRecords);
    out += ", \"rowsDecoded\": " + std::to_string(t.rowCount());
    out += ", \"pkFields\": " + std::to_string(h.primaryKeyFields);
    out += ", \"autoInc\": " + std::to_string(h.autoInc);
    out += ", \"tableName\": " + JsonString(h.tableName);
    out += ", \"blockChain\": [";
    for (std::size_t i = 0; i < t.blockChain().size(); ++i)
      out += (i ? ", " : "") + std::to_string(t.blockChain()[i]);
    out += "]";
    // The object appears only if the table reports an index order; it also tells whether the order
    // came from the index file and, if not, the reason given.
    if (const px::IndexOrderInfo* io = t.indexOrder()) {
      out += ", \"index\": {\"name\": " + JsonString(io->indexName) +
             ", \"file\": " + JsonString(io->indexFile) +
             ", \"fromIndexFile\": " + (io->fromIndexFile ? "true" : "false") +
             ", \"fallbackReason\": " + JsonString(io->fallbackReason) + "}";
    }
    if (headerRaw) {
      out += ", \"headerFields\": [";
      RawFields(t, out);
      // The full header in hex also covers the bytes that the two field tables leave out.
      out += "], \"headerHex\": " + JsonString(HexBytes(t.headerBytes()));
    }
    out += ", \"warnings\": [";
    for (std::size_t i = 0; i < t.warnings().size(); ++i)
      out += (i ? ", " : "") + JsonString(t.warnings()[i]);
    out += "]";
    out += "}, \"fields\": [";
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
      const px::Field& fd = t.fields()[f];
      // The separator is made a std::string because two character pointers cannot be joined with a
      // plus sign.
      out += std::string(f ? ", " : "") + "[\"" + TypeLetter(fd.type) + "\", " + std::to_string(fd.size) +
             ", " + JsonString(fd.name) + "]";
    }
    out += "], \"rows\": " + rows + "}\n";
    std::cout << out;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "pxdump: " << e.what() << "\n";
    return 1;
  }
}
