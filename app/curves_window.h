// The curves window: the selected data set's pressure curves as the export writes them, one
// section at a time, with each cylinder's peak, its crank angle and its deviation from the mean
// peak beside the plot. Non-modal; the main window asks it to redraw when the selection moves.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "export/curves.h"

class QImage;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace pmx::app {

class CurvePlot;

inline constexpr const char* kNoCurves = "no curves";
inline constexpr const char* kNoFilteredCurves = "no filtered curves";

class CurvesWindow final : public QWidget {
 public:
  explicit CurvesWindow(data::TDM& dm, QWidget* parent = nullptr);

  // Converts the current data set again and shows it; a conversion that fails shows its error
  // text in place of the plot. Reports the conversion makes are shown here, not logged: the log
  // keeps those of exports. Leaves TBL_Measure on its first record.
  void Redraw();

  // Which section is shown: "PRESSURE_DATA" (false) or "PRESSURE_DATA_FILTER" (true).
  void ShowFiltered(bool filtered);
  bool showsFiltered() const { return filtered_; }
  const vxr::DataSetCurves& curves() const { return curves_; }
  // The error text of the last Redraw; empty when the conversion succeeded.
  const QString& conversionError() const { return error_; }

  // The plot as a picture, at the plot's size on screen (at least 800 by 500).
  QImage PlotImage() const;
  // Writes the plot to `path` as SVG when it ends in ".svg" (any case), else as PNG, replacing
  // an earlier file in one step. Returns what went wrong, or an empty text.
  QString SaveImage(const QString& path) const;
  void CopyImage() const;
  // The save command (Ctrl+S): asks for a path, writes it, shows a failure.
  void SaveImageAs();

  // The file dialog of the save command, replaceable by tests: the chosen path, empty on cancel.
  std::function<QString(QWidget* owner, const QString& suggested)> AskSavePath;

  CurvePlot* Plot = nullptr;
  QTableWidget* PeakTable = nullptr;
  QRadioButton* UnfilteredButton = nullptr;
  QRadioButton* FilteredButton = nullptr;
  QLabel* MeanLabel = nullptr;
  QLabel* ReportsLabel = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* CopyButton = nullptr;

 private:
  void ShowSection();
  QString suggestedFileName() const;

  data::TDM& dm_;
  vxr::DataSetCurves curves_;
  QString error_;
  QString fileStem_;
  QString lastSaveFolder_;
  bool filtered_ = false;
};

}  // namespace pmx::app
