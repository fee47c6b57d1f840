// Data grids over table objects.
#include "app/db_grid.h"

#include <QHeaderView>
#include <algorithm>

#include "app/seams.h"
#include "export/selection.h"

namespace pmx::app {

// Shows a table object in a read-only grid and keeps the grid's current row and the table's record
// in step. The model reports its rows from a cached shape, made of the active state, the filter
// and the record count, so views see the row count change inside a model reset. Choosing a row
// moves the table; the other way, SyncFromTable refreshes the model and selects the table's
// record. A flag held during that call keeps the selection change from being taken as a new
// choice.
TTableModel::TTableModel(data::TTable& table, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)), shown_(currentShape()) {}

TTableModel::Shape TTableModel::currentShape() const {
  Shape s;
  s.active = table_.Active();
  s.filtered = table_.Filtered();
  s.filter = table_.Filter();
  // The count is asked of an active table only; an inactive one has no rows.
  s.count = s.active ? table_.RecordCount() : 0;
  return s;
}

int TTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_.count; }

int TTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TTableModel::data(const QModelIndex& index, int role) const {
  // The table may have been closed since the shape was cached, so its active state is tested again
  // before a value is read.
  if (!index.isValid() || index.row() >= shown_.count || !table_.Active()) return {};
  const GridColumn& column = columns_.at(static_cast<std::size_t>(index.column()));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.CellAlignment);
  // A column without a field keeps its title and alignment but has blank cells.
  if (role != Qt::DisplayRole || column.Field == nullptr) return {};
  return QString::fromStdString(
      vxr::DisplayText(*column.Field, table_.ValueAt(index.row(), *column.Field), column.DisplayFormat));
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
  const GridColumn& column = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return column.Title;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.TitleAlignment);
  return {};
}

Qt::ItemFlags TTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // never editable
}

void TTableModel::Refresh() {
  const Shape now = currentShape();
  // With the shape unchanged the cells are just read again, which keeps selection and scroll
  // position; a reset would lose the selection.
  if (now == shown_) {
    if (shown_.count > 0) emit dataChanged(index(0, 0), index(shown_.count - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  // The shape changes between the begin and end calls, as Qt requires for a changed row count.
  shown_ = now;
  endResetModel();
}

TDBGrid::TDBGrid(data::TTable& table, std::vector<GridColumn> columns, QWidget* parent)
    : QTableView(parent), model_(new TTableModel(table, std::move(columns), this)) {
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < model_->columnCount(); ++c)
    setColumnWidth(c, model_->columns()[static_cast<std::size_t>(c)].Width);
  // The selected row keeps its highlight when the grid loses the focus.
  QPalette p = palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
    p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
  setPalette(p);
  // This must follow setModel, which creates the selection model connected here.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { RowChosen(current); });
  // When Refresh resets the model from within SyncFromTable, this call returns at once because of
  // the flag, and the outer call goes on to select the row.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { SyncFromTable(); });
}

void TDBGrid::RowChosen(const QModelIndex& current) {
  if (syncing_ || !current.isValid()) return;
  data::TTable& table = model_->table();
  // A row the table already stands on is left alone, so it causes no further move.
  if (!table.Active() || current.row() == table.RecNo()) return;
  // Moving the table raises its after-scroll notification: the selection handlers run from here,
  // and an error they raise ends only this handler.
  RunHandler([&] { table.MoveTo(current.row()); });
}

void TDBGrid::SyncFromTable() {
  if (syncing_) return;
  syncing_ = true;
  model_->Refresh();
  const data::TTable& table = model_->table();
  // An inactive table gives -1, which leads to the branch that clears the selection.
  const int row = table.Active() ? table.RecNo() : -1;
  if (row >= 0 && row < model_->rowCount()) {
    const QModelIndex target = model_->index(row, 0);
    // With several rows allowed, a row the person took out of a selection of several stays out.
    const bool keep =
        selectionMode() == QAbstractItemView::ExtendedSelection && selectionModel()->hasSelection();
    // With rows 2, 3 and 5 selected and the table on 3, taking out row 3 leaves it current but
    // unselected, and nothing is changed here. If the table moves to another row, that row
    // replaces the selection.
    if (selectionModel()->currentIndex().row() != row ||
        (!keep && !selectionModel()->isRowSelected(row, QModelIndex()))) {
      selectionModel()->setCurrentIndex(target,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  } else {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  syncing_ = false;
}

void TDBGrid::AllowSeveralRows() { setSelectionMode(QAbstractItemView::ExtendedSelection); }

std::vector<int> TDBGrid::selectedRows() const {
  std::vector<int> rows;
  // Qt does not promise row order for the selection, hence the sort.
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace pmx::app
