#pragma once

#include "base/EventLog.h"
#include "base/Indicators.h"
#include "devices/DeviceTable.h"
#include "inbound/AnswerModels.h"
#include "inbound/inmessages.h"
#include "link/Frame.h"

#include <QStringList>
#include <vector>

// A decoder over its own station state, with log lines kept without time stamps.
struct DecoderFixture {
    StationFields fields;
    LinkState link;
    EventLog log;
    DeviceTable table;
    Indicators indicators;
    RouterDataAssembly arr_Msg;
    AnswerModels models;
    Decoder decoder{{fields, link, log, table, indicators, arr_Msg, models}};

    DecoderFixture() {
        log.setClock([] { return QTime(0, 0); });
    }

    // Decodes from a copy sized exactly to the bytes, so a read past them is caught by the
    // sanitizer (a QByteArray keeps a terminating zero after its bytes).
    void decode(const QByteArray& bytes) {
        std::vector<char> exact(bytes.begin(), bytes.end());
        decoder.DecodeInbound(QByteArrayView(exact.data(), qsizetype(exact.size())));
    }

    // Log lines without their time stamps.
    QStringList lines() const {
        QStringList plain;
        for (const QString& line : log.lines())
            plain << line.mid(13);
        return plain;
    }

    void setRows(std::initializer_list<DeviceRow> rows) { table.setRows(rows); }

    QList<int> markers() const {
        QList<int> all;
        for (int r = 0; r < table.rowCount(); ++r)
            all << table.RowMarker(r);
        return all;
    }
};

inline QByteArray frameOf(int type, const QByteArray& body) {
    return BuildFrame(quint8(type), body).Msg;
}
inline QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// The same frame with its check byte or end marker broken.
inline QByteArray badCheck(QByteArray frame) {
    frame[frame.size() - 2] = char(frame[frame.size() - 2] ^ 0xFF);
    return frame;
}
inline QByteArray badEnd(QByteArray frame) {
    frame[frame.size() - 1] = 'x';
    return frame;
}
