// The first start on a PC without the database alias: what the operator is told, the folder
// dialog, the check of the chosen folder for the five tables, and the alias file written.
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/seams.h"
#include "app/startup.h"
#include "tests/app/scripted_seams.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A folder with the five table files (their contents play no part in the check).
void MakeDatabase(const fs::path& folder, bool withGeneral = true) {
  fs::create_directories(folder);
  for (const char* table : {"Engines.DB", "EngineTypes.DB", "MeanData.DB", "MeasData.DB"}) {
    std::ofstream(folder / table) << "x";
  }
  if (withGeneral) std::ofstream(folder / "general.db") << "x";  // any letter case
}

}  // namespace

class FirstStartTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<pmx::testsupport::TempDir> temp_;
  fs::path dir_;
  pmx::testing::ScriptedSeams seams_;

 private slots:
  void init() {
    temp_ = std::make_unique<pmx::testsupport::TempDir>("pmx-first-start");
    dir_ = temp_->path();
    seams_ = {};
    pmx::app::SetSeams(&seams_);
  }
  void cleanup() {
    pmx::app::SetSeams(nullptr);
    temp_.reset();
  }

  // No alias file at all: told, asked, and the choice saved as the alias in a new folder.
  void MissingAliasFileIsCreatedFromTheChosenFolder() {
    const fs::path db = dir_ / "PMX Database";
    MakeDatabase(db);
    const fs::path file = dir_ / "config" / "pmx" / "aliases.ini";
    seams_.folderAnswers = {db.string()};
    QVERIFY(pmx::app::EnsureDatabaseAlias(file));
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    const std::string& text = seams_.messages[0].text;
    QVERIFY2(text.find("\"PMX\" is not defined in " + file.string()) != std::string::npos, text.c_str());
    QVERIFY2(text.find("Please choose the folder") != std::string::npos, text.c_str());
    QCOMPARE(seams_.messages[0].caption, std::string("PMX to Velmora Converter"));
    QCOMPARE(seams_.folderRequests.size(), std::size_t{1});
    QCOMPARE(seams_.folderRequests[0].Title, std::string("Select the PMX Database Folder"));
    QCOMPARE(pmx::testsupport::ReadFile(file),
             "; Database aliases of the table storage\n[PMX]\nPATH=" + db.string() + "\n");
  }

  // An alias whose folder is gone: told which folder; Cancel ends with false and leaves the file.
  void MissingFolderThenCancelKeepsTheFile() {
    const fs::path file = dir_ / "aliases.ini";
    const std::string before = "; mine\n[PMX]\nPATH=" + (dir_ / "gone").string() + "\n[OTHER]\nPATH=/x\n";
    std::ofstream(file, std::ios::binary) << before;
    QVERIFY(!pmx::app::EnsureDatabaseAlias(file));
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QVERIFY2(seams_.messages[0].text.find((dir_ / "gone").string() + ", does not exist") != std::string::npos,
             seams_.messages[0].text.c_str());
    QCOMPARE(seams_.folderRequests.size(), std::size_t{1});
    QCOMPARE(pmx::testsupport::ReadFile(file), before);
  }

  // A folder without all five tables is refused, naming what is missing; the next choice is kept
  // and the other aliases of the file stay.
  void FolderWithoutTheTablesIsRefusedUntilARightOne() {
    const fs::path file = dir_ / "aliases.ini";
    std::ofstream(file, std::ios::binary) << "[OTHER]\nPATH=/x\n";
    const fs::path partial = dir_ / "partial";
    const fs::path empty = dir_ / "empty";
    const fs::path db = dir_ / "db";
    MakeDatabase(partial, false);
    fs::create_directories(empty);
    MakeDatabase(db);
    seams_.folderAnswers = {partial.string(), empty.string(), db.string()};
    QVERIFY(pmx::app::EnsureDatabaseAlias(file));
    QCOMPARE(seams_.messages.size(), std::size_t{3});
    QCOMPARE(seams_.messages[1].text,
             partial.string() +
                 " does not hold the analyzer's database: General.DB is missing.\r\n\r\n"
                 "Please choose the folder that holds all five tables.");
    QVERIFY2(seams_.messages[2].text.find(
                 "MeanData.DB, MeasData.DB, EngineTypes.DB, Engines.DB and General.DB are "
                 "missing") != std::string::npos,
             seams_.messages[2].text.c_str());
    // The dialog opens again where the refused choice was.
    QCOMPARE(seams_.folderRequests[1].DefaultFolder, partial.string());
    QCOMPARE(pmx::testsupport::ReadFile(file),
             "; Database aliases of the table storage\n[OTHER]\nPATH=/x\n[PMX]\nPATH=" + db.string() + "\n");
  }

  // A database that is found starts as before: no dialog, the file untouched (a quoted value too).
  void FoundDatabaseAsksNothing() {
    const fs::path db = dir_ / "my db";
    MakeDatabase(db);
    for (const std::string& value : {db.string(), "\"" + db.string() + "\"", " \"" + db.string() + "/\" "}) {
      const fs::path file = dir_ / "aliases.ini";
      const std::string text = "[pmx]\nPATH=" + value + "\n";
      std::ofstream(file, std::ios::binary) << text;
      QVERIFY(pmx::app::EnsureDatabaseAlias(file));
      QCOMPARE(pmx::testsupport::ReadFile(file), text);
    }
    QVERIFY(seams_.messages.empty());
    QVERIFY(seams_.folderRequests.empty());
  }

  // An alias file that cannot be read as one is shown as an error, and the start ends.
  void BrokenAliasFileIsAnError() {
    const fs::path file = dir_ / "aliases.ini";
    std::ofstream(file) << "PATH=/x\n";
    QVERIFY(!pmx::app::EnsureDatabaseAlias(file));
    QCOMPARE(seams_.errors.size(), std::size_t{1});
    QVERIFY2(seams_.errors[0].find("line 1") != std::string::npos, seams_.errors[0].c_str());
    QVERIFY(seams_.folderRequests.empty());
  }
};

QTEST_GUILESS_MAIN(FirstStartTest)
#include "first_start_test.moc"
