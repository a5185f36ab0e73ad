/*
 * Declares a flat, read-only table model that owns its list of summaries and is refilled as a
 * whole.
 */
#pragma once

#include "survey/SurveyHistory.h"

#include <QAbstractTableModel>

// The stored surveys, newest first.
class SurveyListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The values are the column numbers in the view; ColumnCount must stay last to give their
    // number.
    enum Column { Id, Time, Duration, Asked, Answered, Outcome, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setSurveys(QList<SurveySummary> surveys);
    // The row must be in range, and the reference holds only until the next setSurveys().
    const SurveySummary& survey(int row) const { return surveys_[row]; }
    int rowOf(qint64 id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<SurveySummary> surveys_;
};
