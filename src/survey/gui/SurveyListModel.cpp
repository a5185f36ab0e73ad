/*
 * Feeds a table view with survey summaries, one to a row, in the reverse of the order they are
 * given. setSurveys() replaces the whole list, after which data() formats single cells from it and
 * rowOf() leads from a survey's id back to its row.
 */
#include "survey/gui/SurveyListModel.h"

#include <algorithm>

namespace {
// Indexed by Column, so the order here must match the enum.
constexpr const char* kTitles[SurveyListModel::ColumnCount] = {
    "№", "Время", "Длительность", "Опрошено", "Ответили", "Итог"};

// Minutes are not carried into hours and part seconds are dropped: 3725900 ms is 3725 s, shown as
// 62:05.
QString durationText(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}
} // namespace

// The reset makes views drop their indexes and selection, so a caller that wants to keep a
// selection must restore it by id.
void SurveyListModel::setSurveys(QList<SurveySummary> surveys) {
    beginResetModel();
    surveys_ = std::move(surveys);
    std::reverse(surveys_.begin(), surveys_.end());
    endResetModel();
}

int SurveyListModel::rowOf(qint64 id) const {
    for (int row = 0; row < surveys_.size(); ++row)
        if (surveys_[row].id == id) return row;
    // -1 tells the caller that the survey is not in the list.
    return -1;
}

int SurveyListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(surveys_.size());
}

int SurveyListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SurveyListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const SurveySummary& s = surveys_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Id:
            return s.id;
        case Time:
            return SurveyTimeText(s);
        case Duration:
            return durationText(s.durationMs);
        case Asked:
            return s.asked;
        case Answered:
            return s.answered;
        case Outcome:
            return s.completed ? QStringLiteral("завершен") : QStringLiteral("остановлен");
        }
        break;
    case Qt::TextAlignmentRole:
        return index.column() == Time || index.column() == Outcome
                   ? int(Qt::AlignLeft | Qt::AlignVCenter)
                   : int(Qt::AlignRight | Qt::AlignVCenter);
    // The id is available from any column of the row.
    case Qt::UserRole:
        return s.id;
    }
    return {};
}

QVariant SurveyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromUtf8(kTitles[section]);
}
