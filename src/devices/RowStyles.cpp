/*
 * Decides how a row of either table looks and hands the result to the views role by role. A marker
 * number is searched in kMarkerStyles, and the index found selects the colour from the caller's
 * MarkerColours. Membership in the other table sets the remaining colours, and the tooltip says
 * the same in words. The style tables are read by MarkerStyleId, so their order has to follow that
 * enum.
 */
#include "devices/RowStyles.h"

#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"

// The position of an entry is its MarkerStyleId; an entry out of place would give a marker another
// style's colour and meaning.
const std::array<MarkerStyle, kMarkerStyleCount> kMarkerStyles{{
    {"stDataSend", {0x60, 0}, 0xDEB887},
    {"stDataSend_01", {0x61, 0}, 0xEEB887},
    {"stDataSend_04", {0x64, 0x68}, 0xCCB887},
    {"stConf", {0x20, 0}, 0xFAFAD2},
    {"stConf_01", {0x21, 0}, 0xF0E68C},
    {"stConf_04", {0x24, 0x28}, 0xFFD700},
    {"stDeviceState", {0x30, 0}, 0x90EE90},
    {"stDeviceState_01", {0x31, 0}, 0x2E8B57},
    {"stDeviceState_04", {0x34, 0x38}, 0x808000},
    {"stNetLeave", {0x40, 0}, 0xFA8072},
    {"stNetLeave_01", {0x41, 0}, 0xF08080},
    {"stNetLeave_04", {0x44, 0x48}, 0xCD5C5C},
    {"stDeviceSearch", {0x50, 0}, 0xAFEEEE},
    {"stDeviceSearch_01", {0x51, 0}, 0x87CEFA},
    {"stDeviceSearch_04", {0x54, 0x58}, 0x4169E1},
    {"stBridgeModeOn_01", {0x11, 0}, 0x9932CC},
    {"stDataRec", {0x70, 0}, 0x008080},
}};

// Rows follow the enum in groups of three, which lets MarkerMeaning find the row and column by
// division.
const std::array<PaletteRow, 5> kPaletteRows{{
    {"Передача данных", {stDataSend, stDataSend_01, stDataSend_04}},
    {"Конфигурация", {stConf, stConf_01, stConf_04}},
    {"Сетевое окружение", {stDeviceState, stDeviceState_01, stDeviceState_04}},
    {"Исключение из сети", {stNetLeave, stNetLeave_01, stNetLeave_04}},
    {"Поиск роутера в сети", {stDeviceSearch, stDeviceSearch_01, stDeviceSearch_04}},
}};

const std::array<const char*, 3> kPaletteColumns{"выдача команды", "успешное выполнение",
                                                 "неуспешное выполнение"};

namespace {
const QString kNotInAddressTable = QStringLiteral("нет в таблице адресов");
const QString kInAddressTable = QStringLiteral("есть в таблице адресов");
const QString kNotInDeviceTable = QStringLiteral("нет в таблице соответствия");
const QString kCoordinatorMeaning = QStringLiteral("координатор");
} // namespace

MarkerColours DefaultMarkerColours() {
    MarkerColours colours{};
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = kMarkerStyles[i].colour;
    return colours;
}

std::optional<MarkerStyleId> MarkerStyleOf(int marker) {
    // Zero has to be turned away before the search: the unused second slots hold 0, so it would
    // otherwise match stDataSend.
    if (marker == 0) return std::nullopt;
    for (size_t i = 0; i < kMarkerStyles.size(); ++i)
        if (kMarkerStyles[i].markers[0] == marker || kMarkerStyles[i].markers[1] == marker)
            return MarkerStyleId(i);
    return std::nullopt;
}

QString MarkerMeaning(MarkerStyleId style) {
    // These two styles have the indexes 15 and 16, past the 5 by 3 grid; 15 / 3 would read a sixth
    // palette row.
    if (style == stBridgeModeOn_01) return QStringLiteral("режим моста включен");
    if (style == stDataRec) return QString::fromUtf8(kDataRecBox);
    // For example stNetLeave_04 is 11: row 11 / 3 = 3 and column 11 % 3 = 2, giving "Исключение из
    // сети: неуспешное выполнение".
    const PaletteRow& row = kPaletteRows[size_t(style) / 3];
    return QString::fromUtf8(row.name) + QStringLiteral(": ") +
           QString::fromUtf8(kPaletteColumns[size_t(style) % 3]);
}

namespace {
// Black or grey text on a dark marker colour would not read: such rows take white or light
// grey text, so the difference between the two stays visible.
constexpr int kDarkBelow = 120; // perceived brightness 0..255
constexpr Rgb kLightGreyText = 0xD3D3D3;

bool isDark(Rgb colour) {
    const int red = int(colour >> 16 & 0xFF);
    const int green = int(colour >> 8 & 0xFF);
    const int blue = int(colour & 0xFF);
    // The weights add up to 1000, so the result stays within 0 to 255. 0x4169E1 gives 106 and
    // counts as dark; 0xCD5C5C gives 125 and does not.
    return (299 * red + 587 * green + 114 * blue) / 1000 < kDarkBelow;
}

RowStyle coordinatorStyle() {
    return {row_colours::kSilver, std::nullopt, true, kCoordinatorMeaning};
}
} // namespace

RowStyle DeviceRowStyle(const DeviceRow& row, bool inAddressTable, const MarkerColours& colours) {
    // A row without a serial number keeps the default look, even when it holds a marker.
    if (row.sn.isEmpty()) return {};
    // Tested before the marker, so a coordinator row stays silver whatever marker it holds.
    if (row.type == device_texts::kCoordinator) return coordinatorStyle();
    RowStyle style;
    style.background = inAddressTable ? row_colours::kWhite : row_colours::kGreyBackground;
    style.text = inAddressTable ? row_colours::kBlack : row_colours::kGreyText;
    QStringList meaning;
    if (const auto marker = MarkerStyleOf(row.marker)) {
        // The marker colour replaces the membership background; from here membership shows only in
        // the text colour and the tooltip.
        style.background = colours[size_t(*marker)];
        if (isDark(*style.background))
            style.text = inAddressTable ? row_colours::kWhite : kLightGreyText;
        meaning << MarkerMeaning(*marker);
    }
    meaning << (inAddressTable ? kInAddressTable : kNotInAddressTable);
    style.meaning = meaning.join(QStringLiteral("; "));
    return style;
}

RowStyle AddressRowStyle(const QString& sn, bool inDeviceTable, const QString& coordinatorSN) {
    // Comes before the coordinator test: with no coordinator, coordinatorSN is empty too and would
    // match every blank row.
    if (sn.isEmpty()) return {};
    if (sn == coordinatorSN) return coordinatorStyle();
    if (!inDeviceTable)
        return {row_colours::kGreyBackground, row_colours::kGreyText, false, kNotInDeviceTable};
    return {};
}

// The tooltip role is left out, although RowStyleData answers it as well.
bool IsRowStyleRole(int role) {
    return role == RowBackgroundRole || role == RowTextRole || role == RowUnderlineRole;
}

QVariant RowStyleData(const RowStyle& style, int role) {
    switch (role) {
    case RowBackgroundRole:
        // An invalid value stands for "not set", which keeps it apart from black, whose value is
        // 0.
        return style.background ? QVariant(*style.background) : QVariant();
    case RowTextRole:
        return style.text ? QVariant(*style.text) : QVariant();
    case RowUnderlineRole:
        return style.underline ? QVariant(true) : QVariant();
    case Qt::ToolTipRole:
        return style.meaning.isEmpty() ? QVariant() : QVariant(style.meaning);
    default:
        return {};
    }
}

QString RgbText(Rgb colour) {
    // The mask drops anything above the 24 colour bits, and the padding keeps six digits: 0x008080
    // becomes "#008080".
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<Rgb> RgbFromText(const QString& text) {
    if (text.size() != 7 || !text.startsWith(u'#')) return std::nullopt;
    const QString digits = QStringLiteral("0123456789abcdef");
    Rgb value = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        // Each character is looked up by itself, in either case, so signs and blanks inside the
        // text are refused.
        const qsizetype digit = digits.indexOf(text[i].toLower());
        if (digit < 0) return std::nullopt;
        value = value * 16 + Rgb(digit);
    }
    return value;
}
