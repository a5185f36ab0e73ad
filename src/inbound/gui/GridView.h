#pragma once

#include <QTableView>

// A read-only grid over a table model that says "<Нет данных>" while the model has no rows.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(const char* name, QWidget* parent = nullptr);

    static QString emptyText() { return QStringLiteral("<Нет данных>"); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
