// The program's start-up run as a subprocess (offscreen, its dialogs answered and written to a log
// by the test build of the program):
// the start-up guard refuses a second start while the name is held and lets a start through once
// the holder was killed; a database that cannot be opened ends the program with exit code 1.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/single_instance.h"
#include "tests/support/temp_dir.h"
#include "tools/demo-db/demo_db.h"

namespace fs = std::filesystem;
using pmx::testsupport::ReadFile;

namespace {

const char* const kRefusal =
    "message|PMX_Velmora_Converter|Please shut down the PMX program before running this program!\n";

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private:
  pmx::testsupport::TempDir temp_{"pmx-startup"};
  fs::path dir_ = temp_.path();
  int runs_ = 0;

  fs::path runtimeDir() const { return dir_ / "run"; }

  // A process of the program with its own dialog log, the guard's folder and the alias file.
  std::unique_ptr<QProcess> Program(const fs::path& aliasFile, fs::path& dialogLog) {
    dialogLog = dir_ / ("dialogs-" + std::to_string(++runs_) + ".log");
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDir().string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir_ / "data").string()));
    env.insert("PARADOX_ALIAS_FILE", QString::fromStdString(aliasFile.string()));
    env.insert("PMX_TEST_DIALOG_LOG", QString::fromStdString(dialogLog.string()));
    process->setProcessEnvironment(env);
    process->setProgram(PMX_PROGRAM);
    process->setWorkingDirectory(QString::fromStdString(dir_.string()));
    return process;
  }

  // Runs the program to its end; its exit code.
  int RunToEnd(const fs::path& aliasFile, fs::path& dialogLog) {
    auto process = Program(aliasFile, dialogLog);
    process->start();
    if (!process->waitForFinished(60000)) {
      process->kill();
      process->waitForFinished();
      return -1;
    }
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
  }

  fs::path AliasFileFor(const std::string& name, const fs::path& folder) {
    const fs::path file = dir_ / (name + ".ini");
    pmx::demodb::WriteAliasFile(file, folder);
    return file;
  }

 private slots:
  void initTestCase() {
    fs::create_directories(runtimeDir());
#ifndef _WIN32
    ::chmod(runtimeDir().c_str(), 0700);  // the guard's lock file wants a folder of the user's own
#endif
    fs::create_directories(dir_ / "empty-db");
  }

  void RefusedWhileTheNameIsHeldWithoutTouchingTheDatabase() {
    // The analyzer's part: this test holds the name. The database is unreachable, so any access
    // to it would end the program with code 1 instead.
    const pmx::platform::NamedGuard analyzer("Marindex", runtimeDir().string());
    QVERIFY(!analyzer.alreadyExists());
    fs::path log;
    QCOMPARE(RunToEnd(AliasFileFor("unreachable", dir_ / "no-such-db"), log), 0);
    QCOMPARE(ReadFile(log), std::string(kRefusal));
  }

  void ADatabaseThatCannotBeOpenedEndsWithCodeOne() {
    fs::path log;
    QCOMPARE(RunToEnd(AliasFileFor("empty", dir_ / "empty-db"), log), 1);
    const std::string shown = ReadFile(log);
    QVERIFY2(shown.rfind("error|PMX_Velmora_Converter|", 0) == 0, shown.c_str());
    QVERIFY2(shown.find("MeasData.DB") != std::string::npos, shown.c_str());
    QVERIFY(!fs::exists(dir_ / "empty-db" / "VelmoraExport"));  // no window, no export folder
  }

  // Without the alias the program says so and offers the folder dialog; cancelling it (as the
  // dialog log does) ends the program with code 1 and changes nothing.
  void NoAliasOffersTheFolderDialogAndCancelEndsWithCodeOne() {
    const fs::path file = dir_ / "no-alias.ini";
    const std::string before = "[OTHER]\nPATH=" + (dir_ / "empty-db").string() + "\n";
    std::ofstream(file, std::ios::binary) << before;
    fs::path log;
    QCOMPARE(RunToEnd(file, log), 1);
    const std::string shown = ReadFile(log);
    QVERIFY2(
        shown.rfind("message|PMX to Velmora Converter|The folder of the PMX analyzer's database has not been "
                    "set up on this PC: the database alias \"PMX\" is not defined in " +
                        file.string(),
                    0) == 0,
        shown.c_str());
    QVERIFY2(shown.find("\nfolder-dialog|Select the PMX Database Folder|") != std::string::npos,
             shown.c_str());
    QCOMPARE(ReadFile(file), before);
  }

  void SecondStartRefusedThenAllowedAfterTheFirstWasKilled() {
    const fs::path db = dir_ / "demo";
    fs::create_directories(db);
    pmx::demodb::WriteDemoDatabase(db);
    const fs::path alias = AliasFileFor("demo", db);

    fs::path firstLog;
    auto first = Program(alias, firstLog);
    first->start();
    QVERIFY(first->waitForStarted());
    // The window's creation makes the default export folder: from then on the guard is held.
    QTRY_VERIFY_WITH_TIMEOUT(fs::is_directory(db / "VelmoraExport"), 60000);
    QCOMPARE(first->state(), QProcess::Running);

    fs::path secondLog;
    QCOMPARE(RunToEnd(alias, secondLog), 0);
    QCOMPARE(ReadFile(secondLog), std::string(kRefusal));
    QCOMPARE(first->state(), QProcess::Running);  // the first is unaffected

    first->kill();  // SIGKILL: no clean-up of its own
    QVERIFY(first->waitForFinished());
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    QVERIFY(!fs::exists(firstLog));  // it never showed a dialog

    // The next start gets past the guard: it reaches the (now unreachable) database.
    fs::path thirdLog;
    QCOMPARE(RunToEnd(AliasFileFor("empty2", dir_ / "empty-db"), thirdLog), 1);
    QVERIFY(ReadFile(thirdLog).rfind("error|", 0) == 0);
  }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
