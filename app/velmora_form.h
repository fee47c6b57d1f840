// VelmoraExport: the main window TFRM_Velmora. On the left the operator picks an engine, on the
// right one of its data sets; Export writes that data set's ".VXR" file into a chosen folder.
// The selection is nothing but the current records of the data module's tables.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/data_module.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pmx::app {

class CurvesWindow;
class TDBGrid;

// Ends the program with an exit code from inside a handler that must stop the start-up at once
// (the missing-alias message). The start-up sequence catches it and returns the code.
struct ApplicationExit {
  int code;
};

// The manual, resolved against the current working folder.
inline constexpr const char* kManualFileName = "Instruction Manual for PMX_Velmora_Converter.pdf";
// The design title, shown only when FormCreate stops before setting the real one.
inline constexpr const char* kDesignCaption = "PMX to Velmora Converter";
// The help command of a context-help request, and the context number of the window and BTN_Help.
inline constexpr std::uint16_t kHelpContextCommand = 1;
inline constexpr std::intptr_t kHelpContext = 1;

class TFRM_Velmora final : public QWidget {
 public:
  explicit TFRM_Velmora(data::TDM& dm, QWidget* parent = nullptr);
  ~TFRM_Velmora() override;

  // The creation handler: alias check (ApplicationExit(0) after the message when it is
  // missing), the default export folder, the first selection and the title. An error after the
  // alias check is shown in the standard error box and ends only this handler.
  void FormCreate();
  void EngineSelected();
  void DataSetSelected();
  std::string GetSelectedDate() const;

  // The export command (Export button, Enter).
  void BTN_OKClick();
  std::string GetFilename() const;
  std::string GetCylinderRPM();
  std::vector<std::string> GetCylinderRaw(bool filter);

  // The Curves button (Alt+U): opens the curves window on the selected data set, or raises it.
  void BTN_CurvesClick();
  // Null until the Curves button is first used.
  CurvesWindow* curves() const { return curves_; }

  // Help requests of the window (F1 anywhere, the Help button): context 1 opens the manual.
  bool FormHelp(std::uint16_t Command, std::intptr_t Data, bool& CallHelp);
  void editFilepathDblClick();

  const std::string& lastExportDir() const { return FLastExportDir; }
  // The default export folder: the alias's folder followed by "VelmoraExport".
  std::string DefaultExportFolder() const;

  // Controls, by their designer names.
  QGroupBox* GroupBox1 = nullptr;
  TDBGrid* DBGrid_EngineList = nullptr;
  QGroupBox* GROUP_DataSetList = nullptr;
  TDBGrid* DBGrid_DataSetList = nullptr;
  QLabel* lblDataset = nullptr;
  QPushButton* BTN_Help = nullptr;
  QPushButton* BTN_OK = nullptr;
  QLabel* lblTofile = nullptr;
  QLineEdit* editFilepath = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BTN_Curves = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Anchored;
  void BuildControls();
  void ApplyAnchors();
  void UpdateMinimumSize();
  void ReturnPressed();
  std::optional<std::string> AskExportFolder();
  void ExportSeveral(const std::vector<int>& rows);
  // One warning box naming the damaged tables, when the tables opened so far have findings or
  // data sets belong to no engine.
  void WarnOfDamagedTables();

  data::TDM& dm_;
  std::string FLastExportDir;
  std::vector<Anchored> anchored_;
  CurvesWindow* curves_ = nullptr;
};

}  // namespace pmx::app
