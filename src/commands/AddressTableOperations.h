#pragma once

#include <QString>
#include <QStringList>

class Station;

// "Прочитать": reads the coordinator's address table under the busy guard and waits for the
// first fragment; later fragments fill the table as they arrive. False when the guard was
// taken or no answer came.
bool ReadAddressTable(Station& station);
// Reads the whole table: as ReadAddressTable, then waits for each further fragment (the same
// time-out after the last one) until the row with the last number arrived. True when the
// table came complete.
bool ReadWholeAddressTable(Station& station);
// "Удалить": deletes the coordinator's address table under the busy guard; the wait is 40
// cycles whatever the link. False when the guard was taken or no answer came.
bool DeleteAddressTable(Station& station);
// "Сохранить в файл": "Нет данных" when the table is empty; otherwise the lines go, one per
// line, to a .txt file the user chooses.
void SaveAddressTable(Station& station);

// The chosen name with ".txt" appended unless it already ends in it.
QString WithTxtSuffix(const QString& path);
// Writes the lines, one per line, replacing the file. On failure the reason, in the user's
// language.
bool WriteLines(const QString& path, const QStringList& lines, QString* error);

// "Добавить в таблицу соответствия": copies the router of an address-table record into the
// device table, asking before it replaces a row with the same serial number.
void CopyToDeviceTable(Station& station, int record);
