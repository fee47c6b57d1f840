// Data grids over table objects.
#include "app/db_grid.h"

#include <QHeaderView>
#include <cmath>

#include "app/seams.h"
#include "calc/fixed_str_to_x.h"
#include "data/schema.h"
#include "platform/format_settings.h"

namespace pmx::app {
namespace {

// A number pattern of the form 0[.0...] followed by a literal text ("0.0", "0 kW").
QString formatNumber(double value, const std::string& pattern) {
  std::size_t at = 0;
  while (at < pattern.size() && pattern[at] == '0') ++at;
  int decimals = 0;
  if (at < pattern.size() && pattern[at] == '.') {
    ++at;
    while (at < pattern.size() && pattern[at] == '0') {
      ++decimals;
      ++at;
    }
  }
  std::string text = numtext::FormatFixed(static_cast<long double>(value), decimals, decimals);
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
    text.erase(0, 1);  // a value that rounds to zero loses its sign
  const char separator = FormatSettings().DecimalSeparator;
  for (char& c : text)
    if (c == '.') c = separator;
  return QString::fromStdString(text + pattern.substr(at));
}

}  // namespace

QString DisplayText(const data::TField& field, const data::StoredValue& value,
                    const std::string& displayFormat) {
  using data::TFieldType;
  if (value.isNull) return {};
  switch (field.DataType()) {
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
      if (!displayFormat.empty()) return QString::fromStdString(FormatDateTime(displayFormat, value.number));
      if (field.DataType() == TFieldType::Date) return QString::fromStdString(DateToStr(value.number));
      if (field.DataType() == TFieldType::Time) return QString::fromStdString(TimeToStr(value.number));
      return QString::fromStdString(DateToStr(value.number) + " " + TimeToStr(value.number));
    case TFieldType::Integer:
    case TFieldType::SmallInt:
      if (!displayFormat.empty()) return formatNumber(static_cast<double>(value.integer), displayFormat);
      return QString::number(value.integer);
    case TFieldType::Float:
      if (!displayFormat.empty()) return formatNumber(value.number, displayFormat);
      return QString::fromStdString(
          data::FloatToGeneralText(value.number, FormatSettings().DecimalSeparator));
    case TFieldType::Boolean:
      return value.integer != 0 ? QStringLiteral("True") : QStringLiteral("False");
    default:
      return QString::fromStdString(value.text);
  }
}

std::string DeclaredDisplayFormat(const data::TTable& table, const data::TField& field) {
  const data::SchemaTable* schema = data::FindSchemaTable(table.TableName());
  if (schema == nullptr) return {};
  for (const data::SchemaField& f : schema->fields)
    if (field.FieldName() == f.name) return f.attrs.displayFormat != nullptr ? f.attrs.displayFormat : "";
  return {};
}

TTableModel::TTableModel(data::TTable& table, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)), shown_(shape()) {}

TTableModel::Shape TTableModel::shape() const {
  Shape s;
  s.active = table_.Active();
  s.filtered = table_.Filtered();
  s.filter = table_.Filter();
  s.count = s.active ? table_.RecordCount() : 0;
  return s;
}

int TTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_.count; }

int TTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_.count || !table_.Active()) return {};
  const GridColumn& column = columns_.at(static_cast<std::size_t>(index.column()));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.CellAlignment);
  if (role != Qt::DisplayRole || column.Field == nullptr) return {};
  return DisplayText(*column.Field, table_.ValueAt(index.row(), *column.Field), column.DisplayFormat);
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
  const Shape now = shape();
  if (now == shown_) {
    if (shown_.count > 0) emit dataChanged(index(0, 0), index(shown_.count - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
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
    setColumnWidth(c, model_->Columns()[static_cast<std::size_t>(c)].Width);
  // The selected row keeps its highlight when the grid loses the focus.
  QPalette p = palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
    p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
  setPalette(p);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { rowChosen(current); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { SyncFromTable(); });
}

void TDBGrid::rowChosen(const QModelIndex& current) {
  if (syncing_ || !current.isValid()) return;
  data::TTable& table = model_->Table();
  if (!table.Active() || current.row() == table.RecNo()) return;
  // Moving the table raises its after-scroll notification: the selection handlers run from here,
  // and an error they raise ends only this handler.
  RunHandler([&] { table.MoveTo(current.row()); });
}

void TDBGrid::SyncFromTable() {
  if (syncing_) return;
  syncing_ = true;
  model_->Refresh();
  const data::TTable& table = model_->Table();
  const int row = table.Active() ? table.RecNo() : -1;
  if (row >= 0 && row < model_->rowCount()) {
    const QModelIndex target = model_->index(row, 0);
    if (selectionModel()->currentIndex().row() != row ||
        !selectionModel()->isRowSelected(row, QModelIndex())) {
      selectionModel()->setCurrentIndex(target,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  } else {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  syncing_ = false;
}

}  // namespace pmx::app
