// Damaged databases, made on purpose: a generated analyzer database is mutated many times with a
// fixed-seed generator (bytes flipped in table headers, block headers, records, memo files and
// index files; files cut short), and each mutant is read and exported in-process as the exporter
// does. Every mutant must end in one of these ways:
//   same      the files and bytes of the undamaged database;
//   altered   the same files with the same lines, some values changed (a flipped digit inside a
//             record or a curve cannot be seen: the tables carry no checksums);
//   refused   the data module or the listing failed with an error naming a file of the database;
//   reported  files written, and the damage said: a structural finding of a table, data sets
//             that belong to no engine, a data set that failed, one whose records look
//             incomplete, or a report to the error log.
// Anything else (fewer files, other names, lines lost, or a refusal that names no file) is a
// silent loss and fails the test.
//
// The default run is short and fixed (CI, also under the sanitizers). A long run by hand:
//   mutation_test --mutants=1000 [--seed=N] [--verbose]   (or PMX_MUTANTS, PMX_MUTATION_SEED)
// prints the count of each verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/batch.h"
#include "platform/ascii.h"
#include "runtime/format_settings.h"
#include "tests/support/test_scopes.h"
#include "tools/demo-db/demo_db.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t gMutants = 120;
std::uint64_t gSeed = 20261216;
bool gVerbose = false;  // --verbose: one line for every mutant that is not "same"

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one run over a database gave.
struct Outcome {
  bool refused = false;
  std::string refusal;
  std::map<std::string, std::string> files;  // name -> bytes
  pmx::vxr::BatchSummary summary;
  std::vector<std::string> findings;
};

// The exporter's road in-process: the data module over the folder, every data set of every
// engine into `out`.
Outcome ExportAll(const fs::path& database, const fs::path& out) {
  Outcome outcome;
  fs::remove_all(out);
  fs::create_directories(out);
  try {
    const pmx::data::ParadoxStorage storage(pmx::data::AliasRegistry::Parse(
        pmx::data::AliasRegistry::Format("PMX", database.string()), "mutation test"));
    pmx::data::TDM dm(storage);
    pmx::data::DMScope scope(dm);
    const std::vector<pmx::vxr::BatchItem> items = pmx::vxr::AllDataSets(dm);
    outcome.summary = pmx::vxr::ExportBatch(dm, out, items);
    for (const pmx::data::TableFinding& f : dm.ReportNewFindings()) outcome.findings.push_back(f.text);
    for (const pmx::vxr::BatchNote& n : pmx::vxr::DataSetsOfNoEngine(dm)) outcome.findings.push_back(n.text);
  } catch (const std::exception& e) {
    outcome.refused = true;
    outcome.refusal = e.what();
  }
  for (const fs::directory_entry& e : fs::directory_iterator(out))
    outcome.files[e.path().filename().string()] = ReadText(e.path());
  return outcome;
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The verdicts, in the order they are printed.
enum class Verdict { Same, Altered, Refused, Reported, RefusedNamingNoFile, SilentLoss };
constexpr const char* kVerdictNames[] = {
    "same", "altered", "refused", "reported", "refused naming no file", "silent loss"};

Verdict Judge(const Outcome& base, const Outcome& mutant, const std::vector<std::string>& fileNames) {
  if (mutant.refused) {
    const std::string upper = pmx::platform::AsciiUpper(mutant.refusal);
    for (const std::string& name : fileNames) {
      if (upper.find(pmx::platform::AsciiUpper(name)) != std::string::npos) return Verdict::Refused;
    }
    return Verdict::RefusedNamingNoFile;
  }
  const pmx::vxr::BatchSummary& s = mutant.summary;
  if (!mutant.findings.empty() || !s.failures.empty() || !s.incomplete.empty() || s.reports != 0)
    return Verdict::Reported;
  if (mutant.files == base.files) return Verdict::Same;
  if (mutant.files.size() != base.files.size()) return Verdict::SilentLoss;
  for (const auto& [name, bytes] : base.files) {
    const auto it = mutant.files.find(name);
    if (it == mutant.files.end() || Lines(it->second) != Lines(bytes)) return Verdict::SilentLoss;
  }
  return Verdict::Altered;
}

std::uint16_t Le16(const Bytes& b, std::size_t at) {
  return at + 1 < b.size() ? static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

// One mutation of one file, described for the failure message.
struct Mutation {
  std::string file;
  std::string what;
};

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  // Damages one file of `files` (their undamaged bytes) and returns the damaged bytes.
  Mutation Mutate(const std::map<std::string, Bytes>& files, std::string& chosen, Bytes& bytes) {
    std::vector<std::string> names;
    for (const auto& [name, b] : files) names.push_back(name);
    chosen = names[Pick(names.size())];
    bytes = files.at(chosen);
    const std::string upper = pmx::platform::AsciiUpper(chosen);
    const std::string ext = upper.substr(upper.rfind('.') + 1);
    std::ostringstream what;
    if (bytes.empty()) return {chosen, "left empty"};
    const std::size_t kind = Pick(ext == "DB" ? 5 : 3);
    if (ext == "DB" && kind < 3) {
      const std::size_t headerSize = std::min<std::size_t>(Le16(bytes, 2), bytes.size());
      const std::size_t blockSize = static_cast<std::size_t>(bytes.size() > 5 ? bytes[5] : 1) * 1024;
      if (kind == 0 || headerSize == 0 || headerSize >= bytes.size()) {
        // The table header: record size, counts, block numbers, field descriptions.
        Flip(bytes, 0, std::max<std::size_t>(headerSize, 1), what);
        return {chosen, "header: " + what.str()};
      }
      const std::size_t blocks = (bytes.size() - headerSize + blockSize - 1) / blockSize;
      const std::size_t block = Pick(blocks);
      const std::size_t start = headerSize + block * blockSize;
      if (kind == 1) {
        Flip(bytes, start, std::min(start + 6, bytes.size()), what);
        return {chosen, "block " + std::to_string(block + 1) + " header: " + what.str()};
      }
      Flip(bytes, std::min(start + 6, bytes.size() - 1), std::min(start + blockSize, bytes.size()), what);
      return {chosen, "block " + std::to_string(block + 1) + " records: " + what.str()};
    }
    if (kind == 0 || kind == 3) {
      const std::size_t size = Pick(bytes.size());
      bytes.resize(size);
      return {chosen, "cut to " + std::to_string(size) + " bytes"};
    }
    Flip(bytes, 0, bytes.size(), what);
    return {chosen, what.str()};
  }

 private:
  std::size_t Pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }
  // One to four bytes in [from, to) replaced by a random value or XORed with one bit.
  void Flip(Bytes& bytes, std::size_t from, std::size_t to, std::ostringstream& what) {
    if (to <= from) to = from + 1;
    to = std::min(to, bytes.size());
    if (from >= to) return;
    const std::size_t count = 1 + Pick(4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = from + Pick(to - from);
      const std::uint8_t before = bytes[at];
      if (random_() % 2 == 0)
        bytes[at] = static_cast<std::uint8_t>(random_());
      else
        bytes[at] ^= static_cast<std::uint8_t>(1u << (random_() % 8));
      what << "0x" << std::hex << at << std::dec << ":" << int(before) << "->" << int(bytes[at]) << " ";
    }
  }
  std::mt19937_64 random_;
};

fs::path ScratchRoot() {
  // Exports go through a disk flush per group: a memory file system keeps that cheap.
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  const fs::path base = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
  return base / ("pmx_mutation_" + std::to_string(::getpid()));
}

TEST(Mutation, EveryDamagedDatabaseIsSameAlteredRefusedOrReported) {
  const pmx::testing::RegionalSeparator regional('.');
  const pmx::testing::RecordedReports log;
  const fs::path root = ScratchRoot();
  fs::remove_all(root);
  const fs::path original = root / "original", database = root / "db", out = root / "out";
  fs::create_directories(original);
  // One engine's 40 data sets of four cylinders: tables of several blocks, short curves.
  pmx::demodb::WriteLargeDatabase(original, 40, 4, 48);
  std::map<std::string, Bytes> files;
  std::vector<std::string> fileNames;
  for (const fs::directory_entry& e : fs::directory_iterator(original)) {
    files[e.path().filename().string()] = ReadBytes(e.path());
    fileNames.push_back(e.path().filename().string());
    // The table names as the messages give them, with and without the extension.
    fileNames.push_back(e.path().stem().string() + "." +
                        pmx::platform::AsciiUpper(e.path().extension().string().substr(1)));
  }
  fs::copy(original, database);

  const Outcome base = ExportAll(database, out);
  ASSERT_FALSE(base.refused) << base.refusal;
  ASSERT_EQ(base.files.size(), 40u);
  ASSERT_TRUE(base.summary.failures.empty());
  ASSERT_TRUE(base.summary.incomplete.empty());
  ASSERT_EQ(base.summary.reports, 0u);
  ASSERT_TRUE(base.findings.empty());

  Mutator mutator(gSeed);
  std::size_t counts[std::size(kVerdictNames)] = {};
  std::vector<std::string> failures;
  for (std::uint64_t i = 0; i < gMutants; ++i) {
    std::string chosen;
    Bytes damaged;
    const Mutation m = mutator.Mutate(files, chosen, damaged);
    WriteBytes(database / chosen, damaged);
    const Outcome mutant = ExportAll(database, out);
    WriteBytes(database / chosen, files.at(chosen));
    const Verdict v = Judge(base, mutant, fileNames);
    ++counts[static_cast<std::size_t>(v)];
    if (gVerbose && v != Verdict::Same) {
      std::cout << "mutant " << i << " (" << m.file << ", " << m.what
                << "): " << kVerdictNames[static_cast<int>(v)];
      if (mutant.refused) std::cout << ": " << mutant.refusal;
      std::cout << '\n';
    }
    if (v == Verdict::SilentLoss || v == Verdict::RefusedNamingNoFile) {
      std::ostringstream text;
      text << "mutant " << i << " (" << m.file << ", " << m.what
           << "): " << kVerdictNames[static_cast<int>(v)] << ", " << mutant.files.size() << " files of "
           << base.files.size();
      if (mutant.refused) text << ", refused: " << mutant.refusal;
      failures.push_back(text.str());
    }
  }
  std::cout << "mutants " << gMutants << " (seed " << gSeed << "):";
  for (std::size_t v = 0; v < std::size(kVerdictNames); ++v)
    std::cout << " " << kVerdictNames[v] << " " << counts[v] << ";";
  std::cout << '\n';
  for (std::size_t i = 0; i < failures.size() && i < 25; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " mutants lost data silently or were refused unnamed";
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* n = std::getenv("PMX_MUTANTS")) gMutants = std::strtoull(n, nullptr, 10);
  if (const char* s = std::getenv("PMX_MUTATION_SEED")) gSeed = std::strtoull(s, nullptr, 10);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--mutants=", 0) == 0) gMutants = std::strtoull(arg.c_str() + 10, nullptr, 10);
    if (arg == "--verbose") gVerbose = true;
    if (arg.rfind("--seed=", 0) == 0) gSeed = std::strtoull(arg.c_str() + 7, nullptr, 10);
  }
  return RUN_ALL_TESTS();
}
