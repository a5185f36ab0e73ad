/*
 * Turns a YAML map into a checked RegisterMap and turns the words read from a meter into numbers.
 * ParseRegisterMap() loads the text and readMap() walks it: the type, then the groups, then the
 * registers, which refer to groups by name. The first broken rule throws a Refusal with its line,
 * caught in ParseRegisterMap() and returned as a MapError, so no partly read map gets out.
 * DecodeRegister() works apart from parsing and relies on the same type table for word counts.
 */
#include "readings/RegisterMap.h"

#include <yaml-cpp/yaml.h>

#include <array>
#include <bit>
#include <cmath>
#include <set>

namespace {
constexpr int kMaxIntervalS = 7 * 24 * 3600;

struct TypeName {
    const char* name;
    RegisterType type;
    int words;
};
// Serves both parsing, by name, and decoding, by type; a new type needs a row here and a case in
// DecodeRegister().
constexpr std::array<TypeName, 7> kTypes{{{"u16", RegisterType::U16, 1},
                                          {"s16", RegisterType::S16, 1},
                                          {"u32", RegisterType::U32, 2},
                                          {"s32", RegisterType::S32, 2},
                                          {"u64", RegisterType::U64, 4},
                                          {"float32", RegisterType::Float32, 2},
                                          {"float64", RegisterType::Float64, 4}}};

// Thrown by the helpers below and not derived from YAML::Exception, so ParseRegisterMap() catches
// the two separately.
struct Refusal {
    int line;
    QString reason;
};

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// yaml-cpp counts lines from 0, messages from 1.
int lineOf(const YAML::Node& node) {
    return node.Mark().line + 1;
}

QString textOf(const YAML::Node& node) {
    return QString::fromStdString(node.Scalar());
}

// Seconds from "90", "30s", "15m" or "1h".
std::optional<int> intervalSeconds(const QString& text) {
    static const std::array<std::pair<QChar, int>, 3> units{{{u's', 1}, {u'm', 60}, {u'h', 3600}}};
    QString digits = text.trimmed();
    // A bare number counts as seconds. "15m" loses its suffix, takes 60 as the unit and gives 900.
    int unit = 1;
    for (const auto& [suffix, seconds] : units)
        if (digits.endsWith(suffix)) {
            digits.chop(1);
            unit = seconds;
        }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // The limit applies to the product: 168h is 604800 s and passes, 169h does not.
    if (!ok || value < 1 || value * unit > kMaxIntervalS) return std::nullopt;
    return int(value * unit);
}

// A missing key is reported at the line of the enclosing map, as it has none of its own. A key
// with no value is a null node, not a scalar, and is refused too.
const YAML::Node required(const YAML::Node& map, const char* key, int line) {
    const YAML::Node node = map[key];
    if (!node) throw Refusal{line, QStringLiteral("не задано поле \"%1\"").arg(key)};
    if (!node.IsScalar())
        throw Refusal{lineOf(node), QStringLiteral("поле \"%1\" должно быть значением").arg(key)};
    return node;
}

long long integerOf(const YAML::Node& node, const char* key) {
    bool ok = false;
    // Base 0 follows the C prefixes: 0x10 is 16, and a leading zero means octal, so 010 is 8.
    const long long value = textOf(node).toLongLong(&ok, 0);
    if (!ok)
        throw Refusal{lineOf(node),
                      QStringLiteral("поле \"%1\" должно быть целым числом").arg(key)};
    return value;
}

double numberOf(const YAML::Node& node, const char* key) {
    bool ok = false;
    const double value = textOf(node).toDouble(&ok);
    // The text may parse as infinity or NaN, which would spoil every value scaled with it.
    if (!ok || !std::isfinite(value))
        throw Refusal{lineOf(node), QStringLiteral("поле \"%1\" должно быть числом").arg(key)};
    return value;
}

std::vector<PollGroup> readGroups(const YAML::Node& root) {
    const YAML::Node groups = root["groups"];
    if (!groups) throw Refusal{lineOf(root), QStringLiteral("не заданы группы опроса (groups)")};
    if (!groups.IsMap() || groups.size() == 0)
        throw Refusal{lineOf(groups),
                      QStringLiteral("groups: ожидаются пары \"группа: интервал\"")};
    std::vector<PollGroup> out;
    for (const auto& entry : groups) {
        const QString name = textOf(entry.first);
        if (!entry.second.IsScalar())
            throw Refusal{lineOf(entry.second),
                          QStringLiteral("неверный интервал группы %1").arg(quoted(name))};
        const std::optional<int> seconds = intervalSeconds(textOf(entry.second));
        if (!seconds)
            throw Refusal{lineOf(entry.second),
                          QStringLiteral("неверный интервал группы %1: %2 (от 1 с до 7 суток; "
                                         "например 30s, 15m, 1h)")
                              .arg(quoted(name), quoted(textOf(entry.second)))};
        // Checked by hand because group() returns the first match, so a second entry of the same
        // name would never be used.
        if (std::any_of(out.begin(), out.end(), [&](const PollGroup& g) { return g.name == name; }))
            throw Refusal{lineOf(entry.first),
                          QStringLiteral("группа %1 задана дважды").arg(quoted(name))};
        out.push_back({name, *seconds});
    }
    return out;
}

// Needs `map.groups` already filled, since the register's group is looked up there. Order, scale,
// offset and unit are optional and keep the defaults of RegisterDef.
RegisterDef readRegister(const YAML::Node& node, const RegisterMap& map) {
    const int line = lineOf(node);
    if (!node.IsMap()) throw Refusal{line, QStringLiteral("регистр должен быть набором полей")};
    RegisterDef reg;
    reg.name = textOf(required(node, "name", line));
    if (reg.name.isEmpty()) throw Refusal{line, QStringLiteral("пустое имя регистра")};
    const YAML::Node function = required(node, "function", line);
    const long long f = integerOf(function, "function");
    if (f != 3 && f != 4)
        throw Refusal{lineOf(function), QStringLiteral("функция должна быть 3 или 4")};
    reg.function = quint8(f);

    const YAML::Node type = required(node, "type", line);
    const QString typeText = textOf(type);
    const auto known = std::find_if(kTypes.begin(), kTypes.end(), [&](const TypeName& t) {
        return typeText == QLatin1StringView(t.name);
    });
    if (known == kTypes.end())
        throw Refusal{lineOf(type), QStringLiteral("неизвестный тип данных %1 (u16, s16, u32, "
                                                   "s32, u64, float32, float64)")
                                        .arg(quoted(typeText))};
    reg.type = known->type;

    const YAML::Node address = required(node, "address", line);
    const long long a = integerOf(address, "address");
    // The whole value must fit, not just its first word: a u32 at 65534 ends at 65535 and passes,
    // at 65535 it is refused. This is why the type is read before the address.
    if (a < 0 || a + known->words > 65536)
        throw Refusal{lineOf(address), QStringLiteral("адрес регистра вне 0..65535")};
    reg.address = int(a);

    if (const YAML::Node order = node["order"]) {
        const QString text = textOf(order);
        if (text == u"high_first")
            reg.order = WordOrder::HighFirst;
        else if (text == u"low_first")
            reg.order = WordOrder::LowFirst;
        else
            throw Refusal{lineOf(order),
                          QStringLiteral("неизвестный порядок слов %1 (high_first, low_first)")
                              .arg(quoted(text))};
    }
    if (const YAML::Node scale = node["scale"]) reg.scale = numberOf(scale, "scale");
    if (const YAML::Node offset = node["offset"]) reg.offset = numberOf(offset, "offset");
    if (const YAML::Node unit = node["unit"]) reg.unit = textOf(unit);
    const YAML::Node group = required(node, "group", line);
    reg.group = textOf(group);
    if (!map.group(reg.group))
        throw Refusal{lineOf(group),
                      QStringLiteral("группа %1 не задана в groups").arg(quoted(reg.group))};
    return reg;
}

RegisterMap readMap(const YAML::Node& root, const QString& file) {
    if (!root.IsMap())
        throw Refusal{lineOf(root),
                      QStringLiteral("ожидаются поля meter_type, groups и registers")};
    RegisterMap map;
    map.file = file;
    map.meterType = textOf(required(root, "meter_type", lineOf(root)));
    if (map.meterType.isEmpty())
        throw Refusal{lineOf(root), QStringLiteral("пустой тип счетчика (meter_type)")};
    // Must precede the registers, or each of them would be refused for an unknown group.
    map.groups = readGroups(root);
    const YAML::Node registers = root["registers"];
    if (!registers || !registers.IsSequence() || registers.size() == 0)
        throw Refusal{registers ? lineOf(registers) : lineOf(root),
                      QStringLiteral("не заданы регистры (registers)")};
    // Names are unique across the whole map, even between groups, as readings are told apart by
    // register name.
    std::set<QString> names;
    for (const YAML::Node& node : registers) {
        RegisterDef reg = readRegister(node, map);
        if (!names.insert(reg.name).second)
            throw Refusal{lineOf(node),
                          QStringLiteral("регистр %1 задан дважды").arg(quoted(reg.name))};
        map.registers.push_back(std::move(reg));
    }
    return map;
}
} // namespace

// The pointer leads into `groups` and is good only while that vector is unchanged; null means no
// such group.
const PollGroup* RegisterMap::group(const QString& name) const {
    for (const PollGroup& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

QString MapError::text() const {
    return line > 0 ? QStringLiteral("%1, строка %2: %3").arg(file).arg(line).arg(reason)
                    : file + QStringLiteral(": ") + reason;
}

// Refusals and YAML errors come back as a MapError, so callers check the variant instead of
// catching these.
std::variant<RegisterMap, MapError> ParseRegisterMap(QByteArrayView text, const QString& file) {
    try {
        const YAML::Node root = YAML::Load(std::string(text.data(), size_t(text.size())));
        // Empty text or a lone null parses without error, so it is caught here, with no line to
        // name.
        if (!root || root.IsNull()) return MapError{file, 0, QStringLiteral("файл пуст")};
        return readMap(root, file);
    } catch (const Refusal& refusal) {
        return MapError{file, refusal.line, refusal.reason};
    } catch (const YAML::Exception& e) {
        return MapError{file, e.mark.is_null() ? 0 : e.mark.line + 1,
                        QStringLiteral("ошибка YAML: ") + QString::fromStdString(e.msg)};
    }
}

int RegisterWords(RegisterType type) {
    for (const TypeName& t : kTypes)
        if (t.type == type) return t.words;
    return 1;
}

// Reads RegisterWords() words from `words` without a length check, so the caller must supply that
// many.
std::optional<double> DecodeRegister(const RegisterDef& reg, const quint16* words) {
    const int count = RegisterWords(reg.type);
    quint64 bits = 0;
    for (int i = 0; i < count; ++i) {
        // Joins the words with the most significant first. For words 1, 2 high_first gives 1 *
        // 65536 + 2 = 65538, while low_first reads them backwards and gives 131073.
        const int at = reg.order == WordOrder::HighFirst ? i : count - 1 - i;
        bits = (bits << 16) | words[at];
    }
    double raw = 0;
    switch (reg.type) {
    case RegisterType::U16:
    case RegisterType::U32:
    case RegisterType::U64:
        // A double holds integers exactly up to 2^53; larger u64 values are rounded.
        raw = double(bits);
        break;
    case RegisterType::S16:
        // Narrowed to 16 bits before the sign is applied: 0xFFFF becomes -1, not 65535.
        raw = double(qint16(quint16(bits)));
        break;
    case RegisterType::S32:
        raw = double(qint32(quint32(bits)));
        break;
    case RegisterType::Float32:
        // Reinterprets the bits as IEEE 754; an ordinary cast would convert the integer's value
        // instead.
        raw = double(std::bit_cast<float>(quint32(bits)));
        break;
    case RegisterType::Float64:
        raw = std::bit_cast<double>(bits);
        break;
    }
    // Rejects infinities as well as NaN; integer types always pass. Scale is applied before
    // offset: raw 2300 with scale 0.1 and offset 5 gives 235.
    if (!std::isfinite(raw)) return std::nullopt;
    return raw * reg.scale + reg.offset;
}
