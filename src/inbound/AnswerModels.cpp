#include "inbound/AnswerModels.h"

namespace {
// Captions are literals, so a new set of models allocates no text.
KeyValueList::Row undefinedRow(const QString& name, const QString& key) {
    return {name, key, UndefinedText()};
}

std::vector<KeyValueList::Row> valListRows() {
    // Keys 11 to 13 end in a blank.
    return {
        undefinedRow(QString(), QStringLiteral("Тип устройства")),
        undefinedRow(QString(), QStringLiteral("MAC-адрес")),
        undefinedRow(QString(), QStringLiteral("Серийный номер")),
        undefinedRow(QString(), QStringLiteral("Версия программного обеспечения")),
        undefinedRow(QString(), QStringLiteral("Идентификатор устройства")),
        undefinedRow(QString(), QStringLiteral("Номер частотного канала")),
        undefinedRow(QString(), QStringLiteral("Сетевой адрес")),
        undefinedRow(QString(), QStringLiteral("Сетевой адрес родительского устройства")),
        undefinedRow(QString(), QStringLiteral("Расширенный идентификатор сети")),
        undefinedRow(QString(), QStringLiteral("MAC-адрес родительского устройства")),
        undefinedRow(QString(), QStringLiteral("Сетевой статус устройства ")),
        undefinedRow(QString(), QStringLiteral("Количество устройств в пределах видимости ")),
        undefinedRow(QString(),
                     QStringLiteral("Список идентификаторов сетей запрещенных к подключению "))};
}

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
