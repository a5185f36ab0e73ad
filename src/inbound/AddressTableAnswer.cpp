#include "inbound/AddressTableAnswer.h"

#include "inbound/AnswerModels.h"
#include "inbound/NetworkEventTexts.h"
#include "inbound/inmessages.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <cmath>

namespace {
constexpr int kTotalSize = 2;
constexpr int kRecordSize = 32;
constexpr quint8 kType = 0xC5;

const char* const kHeaderLine = "Номер строки Идентификатор роутера Идентификатор родительского "
                                "узла  Серийный номер роутера  MAC-адрес Статус Имя роутера";

// Statuses 0x01 to 0x20 are the restart reasons of a modem's start report.
QString statusText(int code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("общий сброс (не детализированная причина)");
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x08:
    case 0x10:
    case 0x20:
        return TextFor(event_texts::kStartReasons, code);
    case 0x40:
        return QStringLiteral("перезапуск при принудительном исключении из сети");
    }
    return {};
}

int word(QByteArrayView bytes, int offset) {
    return (quint8(bytes[offset]) << 8) | quint8(bytes[offset + 1]);
}

// Row record: number (2), serial number (9), MAC (8), alias (8), identifier (2), parent (2),
// status.
InfoRecord recordOf(QByteArrayView r) {
    InfoRecord rec;
    rec.num = word(r, 0);
    rec.sn = SerialNumberText(r.sliced(2, 9));
    rec.mac = HexDump(r.sliced(11, 8)).remove(u' ');
    rec.alias = AliasText(r.sliced(19, 8));
    rec.dID = word(r, 27);
    rec.pID = word(r, 29);
    rec.status = statusText(quint8(r[31]));
    return rec;
}

QString lineOf(const InfoRecord& r) {
    return QStringList{QString::number(r.num),
                       QString::number(r.dID),
                       QString::number(r.pID),
                       r.sn,
                       r.mac,
                       r.status,
                       r.alias}
        .join(u'\t');
}

// (L - 2) / 32 rounded to the nearest integer, halves to the even neighbour.
int recordCount(int L) {
    return int(std::nearbyint(double(L - kTotalSize) / kRecordSize));
}

// Walks the row records; false when a row could not be written (the read fails there).
bool readRows(DecoderContext& ctx, QByteArrayView body) {
    if (body.size() < kTotalSize) return true; // no room for a row: nothing to read

    const int total = word(body, 0);
    // A table without rows has no last row to tell it is complete: its total does.
    if (total == 0) ctx.fields.InfoTableComplete = true;
    InfoTable& table = ctx.models.infoTable;
    const int records = recordCount(int(body.size()));
    for (int k = 0; k < records; ++k) {
        const int offset = kTotalSize + k * kRecordSize;
        if (offset + kRecordSize > body.size())
            return false; // a record running past the body is not read
        const InfoRecord rec = recordOf(body.sliced(offset, kRecordSize));
        if (rec.num > total) {
            LogLine(ctx,
                    QStringLiteral("Ошибка номера роутера %1 - %2")
                        .arg(rec.num)
                        .arg(QStringLiteral("%1").arg(rec.num, 4, 16, QLatin1Char('0')).toUpper()));
            return true;
        }
        if (rec.num == 1) {
            table.setRecordCount(total);
            ctx.fields.AddressTableLines << QString::fromUtf8(kHeaderLine);
        }
        // Row 0, or a row before row 1 has sized the grid.
        if (!table.setRecord(rec.num - 1, rec)) return false;
        ctx.fields.AddressTableLines << lineOf(rec);
        if (rec.num == total) ctx.fields.InfoTableComplete = true;
    }
    return true;
}
} // namespace

int DecodeInfoTable(DecoderContext& ctx, Message& msg) {
    QString text;
    if (msg.L() == 0)
        text = QStringLiteral("Подтверждение успешного удаления  таблицы ");
    else
        text = readRows(ctx, msg.body()) ? QStringLiteral(" Чтение таблицы")
                                         : QStringLiteral(" Ошибка чтения таблицы");
    CheckByte(ctx, msg);
    if (EndMarker(ctx, msg)) {
        const QByteArray dump = QByteArray(1, char(msg.L())) + msg.body().toByteArray();
        LogLine(ctx, QStringLiteral("INFO TABLE ANS : ") + text + u' ' +
                         HexDump(QByteArray(1, char(kType))).mid(1) + HexDump(dump));
    }
    return msg.endMarkerIndex() + 1;
}
