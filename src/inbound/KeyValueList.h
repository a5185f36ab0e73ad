#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// Rows of a key and a value, in two columns: the parameter list and the process grid.
class KeyValueList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Key, Value, kColumnCount };
    static constexpr int NameRole = Qt::UserRole; // the row's control name, when it has one

    struct Row {
        QString name;
        QString key;
        QString value;
    };

    KeyValueList(const QStringList& headers, std::vector<Row> rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QString key(int row) const { return rows_[size_t(row)].key; }
    QString value(int row) const { return rows_[size_t(row)].value; }
    void setValue(int row, const QString& value);
    // The row with this control name, or -1.
    int rowNamed(const QString& name) const;
    QString value(const QString& name) const;
    void setValue(const QString& name, const QString& value);

private:
    QStringList headers_;
    std::vector<Row> rows_;
};
