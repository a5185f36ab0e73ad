#pragma once

#include "survey/SurveyComparison.h"

#include <QAbstractTableModel>

// The differences of a comparison, one row each.
class DifferenceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Kind, Node, Other, Before, After, ColumnCount };
    // Sorts numbers as numbers and kinds in their table order.
    static constexpr int SortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setDifferences(std::vector<SurveyDifference> differences);
    const std::vector<SurveyDifference>& differences() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<SurveyDifference> rows_;
};
