#pragma once

#include <QWidget>

class GridView;
class QMenu;
class Station;

// The tab "Таблица адресов": the buttons "Прочитать", "Удалить" and "Сохранить в файл" above
// the coordinator's address table `InfoTable`, and the table's popup menu.
class AddressTablePage : public QWidget {
    Q_OBJECT
public:
    explicit AddressTablePage(Station& station, QWidget* parent = nullptr);

    GridView* grid() const { return grid_; }
    QMenu* popup() const { return popup_; }
    // Opens the popup for the focused record; false when it must not open.
    bool preparePopup();

private:
    QWidget* buildButtons();
    void buildPopup();
    // The record the popup was opened on, when it is still there.
    int popupRecord() const;

    Station& station_;
    GridView* grid_ = nullptr;
    QMenu* popup_ = nullptr;
    int record_ = -1;
};
