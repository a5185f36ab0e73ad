/*
 * Turns the body of a one-parameter answer into readable text, writes it to the log behind a
 * caption and puts it in the parameter list. The row number picks a caption and a formatter from
 * one table; the formatter sees only the body and returns two texts, one for the list and one for
 * the log. Formatters index the body without checking its size, so they rely on the layout that
 * the message catalogue gives the same row.
 */
#include "inbound/LocalParameters.h"

#include "inbound/AnswerModels.h"
#include "inbound/LocalParameterTexts.h"
#include "inbound/inmessages.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <array>

using namespace parameter_texts;

namespace {
// In characters, not bytes; applied to the texts after they are built.
constexpr int kMaxValue = 255;
constexpr int kNoChannel = 0xFF;
constexpr int kNoCount = 0xFF;

// The two texts differ only for the device identifier; the other formatters fill both through
// `same`.
struct ParameterText {
    QString value;
    QString logged; // what follows the caption in the log
};

ParameterText same(const QString& value) {
    return {value, value};
}
// HexDump separates the bytes with blanks, which are dropped here: 1B 50 becomes "1B50".
QString hexText(QByteArrayView bytes) {
    return HexDump(bytes).remove(u' ');
}
QString dec(int n) {
    return QString::number(n);
}

// The hexadecimal text, or `unknown` when every byte is FF.
QString hexOr(QByteArrayView bytes, const char* unknown) {
    // Two bytes FF FF give "FFFF", which equals four F's and so yields `unknown`; FF FE does not.
    // The comparison is with capital F, so it depends on the case HexDump writes.
    const QString digits = hexText(bytes);
    return digits == QString(digits.size(), u'F') ? QString::fromUtf8(unknown) : digits;
}

ParameterText deviceType(QByteArrayView body) {
    return same(TextFor(kDeviceTypes, quint8(body[0])));
}
ParameterText mac(QByteArrayView body) {
    return same(hexText(body));
}
ParameterText serial(QByteArrayView body) {
    return same(SerialNumberText(body));
}
ParameterText firmware(QByteArrayView body) {
    return same(hexText(body));
}

// Model text "Модем ORTAX-1.0A.1.012 версия платформы v.3", and for the log the identifier's
// digits and the description by design, role, antenna and interface.
ParameterText identifier(QByteArrayView body) {
    // Counts bytes from 1: b(1) is body[0].
    auto b = [&body](int i) { return int(quint8(body[i - 1])); };
    // Only the second byte is written in hexadecimal. The bytes 01 0A 01 00 01 02 03 give
    // "1.0A.1.012" and platform version 3; the fourth to sixth run together without dots.
    const QString model =
        (QStringLiteral("Модем ORTAX-") + dec(b(1)) + u'.' + hexText(body.sliced(1, 1)) + u'.' +
         dec(b(3)) + u'.' + dec(b(4)) + dec(b(5)) + dec(b(6)) +
         QStringLiteral(" версия платформы v.") + dec(b(7)))
            .left(kMaxValue);
    // Bytes 3 to 6 are used a second time, now as codes. In the same example 01 00 01 02 reads as
    // a cased coordinator with an external antenna and RS-485.
    const QString description =
        (TextFor(kDesigns, b(3), kOtherDesign) + TextFor(kRoles, b(4), kOtherRole) +
         TextFor(kAntennas, b(5), kOtherAntenna) + TextFor(kInterfaces, b(6), kOtherInterface))
            .left(kMaxValue);
    return {model, hexText(body) + QStringLiteral(" - ") + model + description};
}

ParameterText channel(QByteArrayView body) {
    const int c = quint8(body[0]);
    // Tested before the range, because 0xFF also lies outside it and would be shown as "255".
    if (c == kNoChannel) return same(QStringLiteral("Нет информации"));
    // Outside the known channels the bare number is shown, so ChannelFrequencyMHz is asked only
    // about channels in its range.
    if (c < kFirstChannel || c >= kFirstChannel + kChannelCount) return same(dec(c));
    return same(dec(c) + QStringLiteral(" (%1)").arg(ChannelFrequencyMHz(c)));
}

ParameterText networkAddress(QByteArrayView body) {
    return same(hexOr(body, "Нет информации о сетевом адресе"));
}
ParameterText extendedPan(QByteArrayView body) {
    return same(hexOr(body, "Нет информации об идентификаторе сети"));
}
ParameterText parentMac(QByteArrayView body) {
    return same(hexOr(body, "Нет информации о MAC-адресе"));
}
ParameterText networkStatus(QByteArrayView body) {
    return same(TextFor(kNetworkStatuses, quint8(body[0])));
}

ParameterText neighbourCount(QByteArrayView body) {
    const int n = quint8(body[0]);
    return same(n == kNoCount ? QStringLiteral("Нет информации о количестве соседних устройств")
                              : dec(n));
}

// Count K, then K identifiers of 2 bytes: each as 4 digits and a blank.
ParameterText blockedList(QByteArrayView body) {
    // The body must hold 1 + 2 * k bytes, which the catalogue's counted layout with 2-byte records
    // describes. 02 1B 50 00 01 gives "1B50 0001 ".
    const int k = quint8(body[0]);
    if (k == 0) return same(QStringLiteral("нет информации о сетях, запрещенных к подключению"));
    QString list;
    for (int i = 0; i < k; ++i)
        list += hexText(body.sliced(1 + 2 * i, 2)) + u' ';
    // Each identifier takes 5 characters, so the limit of 255 keeps 51 whole ones.
    return same(list.left(kMaxValue));
}

struct Parameter {
    const char* caption;
    ParameterText (*text)(QByteArrayView body);
};

// By row of the parameter list, 1 to 13.
const std::array<Parameter, 13> kParameters{{
    {"Тип устройства: ", deviceType},
    {"MAC_IEEE : ", mac},
    {"SN : ", serial},
    {"FWV : ", firmware},
    {"Идентификатор устройства : ", identifier},
    {"номер частотного канала : ", channel},
    {"Значение сетевого адреса : ", networkAddress},
    {"Значение сетевого адреса родительского устройства : ", networkAddress},
    {"Значение расширенного идентификатора сети : ", extendedPan},
    {"MAC_IEEE : ", parentMac},
    {"Текущий сетевой статус устройства : ", networkStatus},
    {"Количество устройств в зоне радиовидимости: ", neighbourCount},
    {"Список идентификаторов сетей, запрещенных к подключению: ", blockedList},
}};
} // namespace

// `row` must be 1 to 13, as it is not checked; the formatter table and the list both start at 0,
// hence `row - 1` in both places. The log gets the formatter's text without a further cut.
void ApplyLocalParameter(DecoderContext& ctx, const Message& msg, int row) {
    const Parameter& parameter = kParameters[size_t(row - 1)];
    const ParameterText text = parameter.text(msg.body());
    LogLine(ctx, QString::fromUtf8(parameter.caption) + text.logged);
    ctx.models.ValList.setValue(row - 1, text.value.left(kMaxValue));
}
