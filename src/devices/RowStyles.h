#pragma once

#include <QString>
#include <QVariant>
#include <array>
#include <optional>

struct DeviceRow;

// A colour as 0xRRGGBB.
using Rgb = quint32;

// The styles of the coloured row markers. Only their background colour is used.
enum MarkerStyleId {
    stDataSend,
    stDataSend_01,
    stDataSend_04,
    stConf,
    stConf_01,
    stConf_04,
    stDeviceState,
    stDeviceState_01,
    stDeviceState_04,
    stNetLeave,
    stNetLeave_01,
    stNetLeave_04,
    stDeviceSearch,
    stDeviceSearch_01,
    stDeviceSearch_04,
    stBridgeModeOn_01,
    stDataRec,
    kMarkerStyleCount
};

struct MarkerStyle {
    const char* name; // the style's name, also its settings key
    int markers[2];   // the markers it colours; 0 when it colours one
    Rgb colour;       // default background
};
extern const std::array<MarkerStyle, kMarkerStyleCount> kMarkerStyles;

// The background colour of every marker style, indexed by MarkerStyleId.
using MarkerColours = std::array<Rgb, kMarkerStyleCount>;
MarkerColours DefaultMarkerColours();
// The style that colours a marker; none for 0 and for markers without a colour of their own.
std::optional<MarkerStyleId> MarkerStyleOf(int marker);

// The palette's grid: five kinds of marker, each with a colour for the command sent, the
// success and the failure.
struct PaletteRow {
    const char* name;
    MarkerStyleId styles[3];
};
extern const std::array<PaletteRow, 5> kPaletteRows;
extern const std::array<const char*, 3> kPaletteColumns;
inline constexpr const char* kBridgeModeBox = "Режим моста";
inline constexpr const char* kDataRecBox = "Прием данных";
// What a marker style's colour says, in words: "Конфигурация: успешное выполнение".
QString MarkerMeaning(MarkerStyleId style);

namespace row_colours {
inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kWhite = 0xFFFFFF;
inline constexpr Rgb kGreyText = 0x808080;
inline constexpr Rgb kGreyBackground = 0xF5F5F5;
inline constexpr Rgb kSilver = 0xC0C0C0; // the coordinator
} // namespace row_colours

// How a row looks; an empty style leaves the grid's default look.
struct RowStyle {
    std::optional<Rgb> background;
    std::optional<Rgb> text;
    bool underline = false;
    QString meaning; // the colours in words, for the row's tooltip

    bool isEmpty() const { return !background && !text && !underline; }
    bool operator==(const RowStyle&) const = default;
};

// The style of a device-table row from its membership in the address table and its marker.
RowStyle DeviceRowStyle(const DeviceRow& row, bool inAddressTable, const MarkerColours& colours);
// The style of an address-table row from its serial number and the device table.
RowStyle AddressRowStyle(const QString& sn, bool inDeviceTable, const QString& coordinatorSN);

// Roles through which the table models hand a row's style to the views (any proxy passes
// them on): the background and text colours as Rgb, the underline as bool.
enum RowStyleRole { RowBackgroundRole = Qt::UserRole + 32, RowTextRole, RowUnderlineRole };
// The style's value for a role (the three above and the tooltip); invalid for other roles.
QVariant RowStyleData(const RowStyle& style, int role);
bool IsRowStyleRole(int role);
// "#RRGGBB" and back; nullopt for a text that is no such colour.
QString RgbText(Rgb colour);
std::optional<Rgb> RgbFromText(const QString& text);
