#include "inbound/AnswerModels.h"

namespace {
KeyValueList::Row undefinedRow(const char* name, const char* key) {
    return {QString::fromUtf8(name), QString::fromUtf8(key), QString::fromUtf8(kUndefined)};
}

std::vector<KeyValueList::Row> valListRows() {
    // Keys 11 to 13 end in a blank.
    return {undefinedRow("", "Тип устройства"),
            undefinedRow("", "MAC-адрес"),
            undefinedRow("", "Серийный номер"),
            undefinedRow("", "Версия программного обеспечения"),
            undefinedRow("", "Идентификатор устройства"),
            undefinedRow("", "Номер частотного канала"),
            undefinedRow("", "Сетевой адрес"),
            undefinedRow("", "Сетевой адрес родительского устройства"),
            undefinedRow("", "Расширенный идентификатор сети"),
            undefinedRow("", "MAC-адрес родительского устройства"),
            undefinedRow("", "Сетевой статус устройства "),
            undefinedRow("", "Количество устройств в пределах видимости "),
            undefinedRow("", "Список идентификаторов сетей запрещенных к подключению ")};
}

std::vector<KeyValueList::Row> processRows() {
    return {undefinedRow("dfsActive", "Активные процессы"),
            undefinedRow("dfs8B", "Формирование сети"),
            undefinedRow("dfs8C", "Режим моста"),
            undefinedRow("dfs81", "Передача данных роутеру"),
            undefinedRow("dfs84", "Конфигурирование роутера"),
            undefinedRow("dfs86", "Поиск роутера в сети"),
            undefinedRow("dfs88", "Сбор информации о сетевом окружении"),
            undefinedRow("dfs8A", "Исключение роутера из сети")};
}

const QStringList kHeaders{QStringLiteral("Параметр"), QStringLiteral("Значение")};
} // namespace

AnswerModels::AnswerModels()
    : ValList(kHeaders, valListRows()), processes(kHeaders, processRows()) {}
