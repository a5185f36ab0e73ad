#pragma once

#include "survey/NetworkMap.h"
#include "survey/SurveyComparison.h"

#include <QWidget>

class DifferenceModel;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class Station;
class SurveyListModel;

// The stored surveys beside the map: "Сравнить" one with the one before it, or two chosen ones;
// "Удалить" after a question; the differences as a sortable table whose double click names the
// node; "Сохранить в файл" writes them as CSV.
class SurveyHistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit SurveyHistoryPanel(Station& station, QWidget* parent = nullptr);

    // Reads the list again from the history.
    void refresh();
    // Compares two stored surveys, the earlier first.
    void compare(qint64 before, qint64 after);
    const DifferenceModel& differences() const { return *differences_; }

Q_SIGNALS:
    // A comparison to draw: the later survey's map input with the lost nodes, and the rows.
    void comparisonReady(const MapInput& input, const std::vector<SurveyDifference>& differences,
                         const QString& title);
    void nodeActivated(const QString& sn);

private:
    QList<qint64> selectedIds() const;
    void compareSelected();
    void removeSelected();
    void saveDifferences();
    void selectionChanged();

    Station& station_;
    SurveyListModel* list_ = nullptr;
    DifferenceModel* differences_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTableView* listView_ = nullptr;
    QTableView* diffView_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* result_ = nullptr;
    std::pair<qint64, qint64> shown_{0, 0}; // the surveys compared now
};
