#pragma once

#include <QTabWidget>
#include <QWidget>

struct AnswerModels;
class Station;
class NetworkMapPanel;
class Survey;

// The tab "Настройка и диагностика радиосети": the coordinator's address table and the page
// "Сетевое окружение" with the last neighbourhood report, the survey and the network map.
class NetTab : public QWidget {
    Q_OBJECT
public:
    NetTab(Station& station, Survey& survey, QWidget* parent = nullptr);

    NetworkMapPanel* mapPanel() const { return mapPanel_; }
    // A further page beside the address table and the neighbourhood.
    void addPage(QWidget* page, const QString& title);

Q_SIGNALS:
    // A node of the map was double-clicked: its device-table row is wanted.
    void deviceRowRequested(const QString& sn);
    // A difference of a comparison was double-clicked: its node's device-table row is selected
    // while the map stays in view.
    void deviceRowMarked(const QString& sn);

private:
    QWidget* buildNetInfo();
    void showNode();

    Station& station_;
    AnswerModels& models_;
    Survey& survey_;
    NetworkMapPanel* mapPanel_ = nullptr;
    QTabWidget* pages_ = nullptr;
};
