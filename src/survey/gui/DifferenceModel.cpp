/*
 * Shows a comparison's differences as a flat, read-only table for Qt views. setDifferences()
 * replaces all rows at once, and data() picks a cell's text by column, then shapes it for display
 * or sorting.
 */
#include "survey/gui/DifferenceModel.h"

namespace {
// In the order of the Column enum, which indexes it.
constexpr const char* kTitles[DifferenceModel::ColumnCount] = {"Отличие", "Узел", "Второй узел",
                                                               "Было", "Стало"};

// Only a text that is a whole number becomes one, so "9" sorts before "120".
QVariant sortValue(const QString& text) {
    bool number = false;
    const int value = text.toInt(&number);
    return number ? QVariant(value) : QVariant(text);
}
} // namespace

void DifferenceModel::setDifferences(std::vector<SurveyDifference> differences) {
    // The reset makes views drop indexes into the old rows.
    beginResetModel();
    rows_ = std::move(differences);
    endResetModel();
}

int DifferenceModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(rows_.size());
}

int DifferenceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DifferenceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const SurveyDifference& d = rows_[size_t(index.row())];
    const auto text = [&]() -> QString {
        switch (index.column()) {
        case Kind:
            return DifferenceKindText(d.kind);
        case Node:
            return d.node;
        case Other:
            return d.other;
        case Before:
            return d.before;
        case After:
            return d.after;
        }
        return {};
    };
    switch (role) {
    case Qt::DisplayRole:
        return text();
    case SortRole:
        // Kinds sort by enum value, not by their translated text.
        return index.column() == Kind ? QVariant(int(d.kind)) : sortValue(text());
    case Qt::TextAlignmentRole:
        // Relies on Before and After being the last columns.
        return index.column() >= Before ? int(Qt::AlignRight | Qt::AlignVCenter)
                                        : int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant DifferenceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromUtf8(kTitles[section]);
}
