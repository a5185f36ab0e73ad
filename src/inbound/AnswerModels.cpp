/*
 * Builds the two fixed lists the management answers fill, with each value preset to the undefined
 * text. The parameter list is addressed by row position and the process list by row name, so the
 * order of the first and the names of the second must match the code that sets them.
 */
#include "inbound/AnswerModels.h"

namespace {
// Captions are literals, so a new set of models allocates no text.
KeyValueList::Row undefinedRow(const QString& name, const QString& key) {
    return {name, key, UndefinedText()};
}

std::vector<KeyValueList::Row> valListRows() {
    // Order matters: position i, counted from 0, belongs to the `ValListRow` value i + 1, so the
    // MAC address at position 1 is `kMacRow` = 2. A row inserted in the middle would shift the
    // ones after it.
    std::vector<KeyValueList::Row> rows;
    // Keys 11 to 13 end in a blank.
    for (const QString& key :
         {QStringLiteral("Тип устройства"), QStringLiteral("MAC-адрес"),
          QStringLiteral("Серийный номер"), QStringLiteral("Версия программного обеспечения"),
          QStringLiteral("Идентификатор устройства"), QStringLiteral("Номер частотного канала"),
          QStringLiteral("Сетевой адрес"), QStringLiteral("Сетевой адрес родительского устройства"),
          QStringLiteral("Расширенный идентификатор сети"),
          QStringLiteral("MAC-адрес родительского устройства"),
          QStringLiteral("Сетевой статус устройства "),
          QStringLiteral("Количество устройств в пределах видимости "),
          QStringLiteral("Список идентификаторов сетей запрещенных к подключению ")})
        rows.push_back(undefinedRow(QString(), key));
    return rows;
}

// NoteFuncStatus finds these rows by name, compared with exact case, and a value for a name not
// found is dropped silently. The order here matters for display alone.
std::vector<KeyValueList::Row> processRows() {
    return {undefinedRow(QStringLiteral("dfsActive"), QStringLiteral("Активные процессы")),
            undefinedRow(QStringLiteral("dfs8B"), QStringLiteral("Формирование сети")),
            undefinedRow(QStringLiteral("dfs8C"), QStringLiteral("Режим моста")),
            undefinedRow(QStringLiteral("dfs81"), QStringLiteral("Передача данных роутеру")),
            undefinedRow(QStringLiteral("dfs84"), QStringLiteral("Конфигурирование роутера")),
            undefinedRow(QStringLiteral("dfs86"), QStringLiteral("Поиск роутера в сети")),
            undefinedRow(QStringLiteral("dfs88"),
                         QStringLiteral("Сбор информации о сетевом окружении")),
            undefinedRow(QStringLiteral("dfs8A"), QStringLiteral("Исключение роутера из сети"))};
}

const QStringList kHeaders{QStringLiteral("Параметр"), QStringLiteral("Значение")};
} // namespace

AnswerModels::AnswerModels()
    : ValList(kHeaders, valListRows()), processes(kHeaders, processRows()) {}
