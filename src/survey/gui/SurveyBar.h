#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class Survey;
struct SurveyProgress;

// The survey's buttons on the page "Сетевое окружение" with a progress bar and a line naming
// the node being asked, its attempt, the nodes done and the time elapsed.
class SurveyBar : public QWidget {
    Q_OBJECT
public:
    explicit SurveyBar(Survey& survey, QWidget* parent = nullptr);

private:
    void runningChanged(bool running);
    void showProgress(const SurveyProgress& progress);

    Survey& survey_;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* line_ = nullptr;
};
