#include "inbound/NeighbourhoodAnswer.h"

#include "base/Indicators.h"
#include "inbound/AnswerModels.h"
#include "inbound/CodeTexts.h"
#include "inbound/inmessages.h"
#include "link/ModemAddress.h"

namespace {
constexpr int kEmptyL = 11;
constexpr int kHeaderSize = 11; // serial number (9), NAD, NND
constexpr int kSerialSize = 9;
constexpr int kRecordSize = 13;         // serial number (9), identifier (2), link quality, relation
constexpr int kRecordedNeighbours = 16; // a record is padded with "-1" groups up to this many

const CodeTextTable kAvailability{{0, "не доступен"}, {1, "доступен"}, {2, "не определено"}};
const CodeTextTable kRelations{{0, "родительский"},
                               {1, "дочерний"},
                               {2, "дочерний того же узла что и рассматриваемый"},
                               {3, "не определено"}};

// Shown and recorded without the first character.
QString shortSerial(QByteArrayView bytes) {
    return SerialNumberText(bytes.first(kSerialSize)).mid(1);
}

// Reads the node and its first `present` neighbours at decode time.
QString readReport(DecoderContext& ctx, QByteArrayView body, int present) {
    const QString sn = shortSerial(body);
    const int nad = quint8(body[9]);
    const int nnd = quint8(body[10]);
    ctx.models.netInfo.setNode(sn, QString::number(nad), QString::number(nnd));
    ctx.fields.NetInfoSN = SerialNumberText(body.first(kSerialSize));
    QString record = sn + u'\t' + QString::number(nad);
    std::vector<Neighbour> neighbours;
    for (int j = 0; j < present; ++j) {
        const QByteArrayView r = body.sliced(kHeaderSize + j * kRecordSize, kRecordSize);
        const int id = (quint8(r[9]) << 8) | quint8(r[10]);
        const int quality = quint8(r[11]);
        const int relation = quint8(r[12]);
        Neighbour n{shortSerial(r), id, quality, TextFor(kRelations, relation & 0x0F),
                    TextFor(kAvailability, relation >> 4)};
        record += u'\t' + n.sn + u'\t' + QString::number(id) + u'\t' + QString::number(quality) +
                  u'\t' + QString::number(relation);
        neighbours.push_back(std::move(n));
    }
    for (int j = present; j < kRecordedNeighbours; ++j)
        record += QStringLiteral("\t-1\t-1\t-1\t-1");
    ctx.fields.NetInfoRecord = record;
    ctx.models.netInfo.NetInfoView().setNeighbours(std::move(neighbours));
    return QStringLiteral("Данные для SN=") + sn + QStringLiteral(" получены");
}
} // namespace

int DecodeNetInfo(DecoderContext& ctx, Message& msg) {
    const int L = msg.L();
    QString text;
    bool whole = true; // the report's layout fits in L
    if (L == kEmptyL) {
        text = QStringLiteral("Нет информации о сетевом окружении узла ");
        ctx.models.netInfo.setNode(QStringLiteral("000000000"), QStringLiteral("255"),
                                   QStringLiteral("255"));
        // Nothing to store: the record of an earlier report is not this node's.
        ctx.fields.NetInfoRecord.clear();
        ctx.models.netInfo.NetInfoView().setNeighbours({});
    } else if (L < kHeaderSize) {
        whole = false;
    } else {
        const int nnd = msg.at(10);
        const int held = (L - kHeaderSize) / kRecordSize;
        whole = nnd <= held;
        if (whole)
            msg.takeBody(kHeaderSize + nnd * kRecordSize); // the check byte follows the last record
        text = readReport(ctx, msg.body(), std::min(nnd, held));
    }
    if (!whole) {
        // Neighbours announced beyond L are not read; the frame ends where L says.
        LogLine(ctx, QStringLiteral("parsing error1"));
        return msg.endMarkerIndex() + 1;
    }
    CheckByte(ctx, msg);
    if (EndMarker(ctx, msg)) {
        LogLine(ctx, QStringLiteral("NET INFO ANS : ") + text);
        ctx.indicators.setText(QStringLiteral("lDevStConf"), text);
    }
    return msg.endMarkerIndex() + 1;
}
