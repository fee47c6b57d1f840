// Read-only data grids bound to a table object: a model whose rows are the table's visible
// records (read with ValueAt, so the current record never moves to paint a cell), and a view that
// keeps its current row and the table's current record the same in both directions.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <string>
#include <vector>

#include "data/row_source.h"
#include "data/table.h"

namespace pmx::app {

struct GridColumn {
  const data::TField* Field = nullptr;
  QString Title;
  int Width = 64;
  Qt::Alignment CellAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  Qt::Alignment TitleAlignment = Qt::AlignCenter;
  // The field's display format (vxr::DeclaredDisplayFormat); empty: the field's plain text.
  std::string DisplayFormat;
};

class TTableModel final : public QAbstractTableModel {
 public:
  TTableModel(data::TTable& table, std::vector<GridColumn> columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Called after every change of the table's current record: when the set of visible records
  // may have changed (opened, closed, filter changed), the rows are read again.
  void Refresh();
  data::TTable& table() const { return table_; }
  const std::vector<GridColumn>& columns() const { return columns_; }

 private:
  struct Shape {
    bool active = false;
    bool filtered = false;
    std::string filter;
    int count = 0;
    bool operator==(const Shape&) const = default;
  };
  Shape currentShape() const;
  data::TTable& table_;
  std::vector<GridColumn> columns_;
  Shape shown_;
};

class TDBGrid final : public QTableView {
 public:
  TDBGrid(data::TTable& table, std::vector<GridColumn> columns, QWidget* parent = nullptr);

  // Follows the table: new rows when its visible records changed, the current row on its current
  // record. Runs no handler of its own.
  void SyncFromTable();
  TTableModel& tableModel() const { return *model_; }

  // Lets the person select several rows (Shift, Ctrl, Ctrl+A); the current row alone still
  // moves the table, and a move of the table by the program selects its row alone.
  void AllowSeveralRows();
  // The selected rows, in ascending order.
  std::vector<int> selectedRows() const;

 private:
  void RowChosen(const QModelIndex& current);
  TTableModel* model_;
  bool syncing_ = false;
};

}  // namespace pmx::app
