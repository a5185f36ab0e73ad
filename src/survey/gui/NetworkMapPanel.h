#pragma once

#include "survey/SurveyComparison.h"

#include <QWidget>

class NetworkMapView;
class QLabel;
class QPushButton;
class QTimer;
class Survey;

// The map beside the neighbour grid: rebuilt from the survey's records as they come, with
// "Сохранить карту" (PNG or SVG) and a button that fits the whole map into the window.
class NetworkMapPanel : public QWidget {
    Q_OBJECT
public:
    explicit NetworkMapPanel(Survey& survey, QWidget* parent = nullptr);

    NetworkMapView* view() const { return view_; }
    // Builds the map again from the records and both tables; not while a comparison is shown.
    void refresh();
    // Shows a comparison until "Закрыть сравнение"; `title` names the two surveys.
    void showComparison(const MapInput& input, const std::vector<SurveyDifference>& differences,
                        const QString& title);
    void closeComparison();

Q_SIGNALS:
    void nodeActivated(const QString& sn);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void saveMap();

    Survey& survey_;
    NetworkMapView* view_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    std::vector<SurveyDifference> differences_; // of the comparison shown
    QTimer* pending_ = nullptr;
};
