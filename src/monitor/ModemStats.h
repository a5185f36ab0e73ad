#pragma once

#include "bridge/ReplyObserver.h"
#include "link/ShortKeys.h"
#include "monitor/ReplyWindow.h"

#include <QString>
#include <array>
#include <unordered_map>
#include <vector>

// Reply-time histogram bounds for a radio mesh, in milliseconds; one more bucket holds the rest.
inline constexpr std::array<qint64, 11> kReplyBucketsMs = {25,   50,   100,   250,   500,  1000,
                                                           2500, 5000, 10000, 30000, 60000};
inline constexpr int kRecentRequests = 100;

enum class ModemState { Normal, Unstable, Silent };
// "норма", "нестабилен", "не отвечает".
QString ModemStateText(ModemState state);

struct HealthSettings {
    int unstablePercent = 10; // more time-outs than this share of recent requests: unstable
    int silentRequests = 5;   // this many time-outs in a row: not answering
};

// The figures of one modem, named by its address field.
struct ModemFigures {
    QByteArray field;
    QString sn; // the field's text form: serial number, or alias text
    quint64 requests = 0;
    quint64 replies = 0;
    quint64 lateReplies = 0;  // came after their request had timed out
    quint64 strayReplies = 0; // answered no request at all
    quint64 timeouts = 0;
    quint64 undelivered = 0;  // the router reported it could not deliver the request
    quint64 bytesOut = 0;     // requests, as sent to the coordinator
    quint64 bytesIn = 0;      // replies
    qint64 lastRequestAt = 0; // ms since the epoch; 0: never
    qint64 lastReplyAt = 0;
    RecentWindow<qint32, kRecentRequests> replyMs; // answered requests' reply times
    RecentWindow<bool, kRecentRequests> timedOut;  // recent requests' outcomes: true failed
    int timeoutRun = 0;                            // failed requests since the last reply
    std::array<quint64, kReplyBucketsMs.size() + 1> buckets{};
    quint64 replyMsSum = 0;
    int linkQuality = -1; // to its parent, from the latest survey; -1: unknown
    int hops = -1;

    int lastReplyMs() const { return replyMs.count() ? replyMs.last() : -1; }
    // Of the recent reply times; -1 when none.
    int medianReplyMs() const { return percentileMs(50); }
    int p95ReplyMs() const { return percentileMs(95); }
    int percentileMs(int percent) const;
    int recentTimeouts() const;
    int recentTimeoutPercent() const;
    ModemState state(const HealthSettings& settings) const;
};

// Per-modem figures fed by the reply correlation. One record per modem seen, at most kMaxModems.
class ModemStats : public ReplyObserver {
public:
    static constexpr int kMaxModems = 8192; // well above a coordinator's network

    void requested(const QByteArray& field, qint64 bytes) override;
    void answered(const QByteArray& field, qint64 bytes, qint64 replyMs) override;
    void late(const QByteArray& field, qint64 bytes) override;
    void unmatched(const QByteArray& field, qint64 bytes) override;
    void timedOut(const QByteArray& field) override;
    void undelivered(const QByteArray& field) override;

    // The survey's latest view of a modem: link quality to its parent and hops to the
    // coordinator (-1 for unknown).
    void setSurvey(const QString& sn, int linkQuality, int hops);

    const std::vector<ModemFigures>& modems() const { return modems_; }
    // Changes whenever a figure does: views redraw only then.
    quint64 generation() const { return generation_; }
    // Zeroes every figure; the modems stay known.
    void reset();

    HealthSettings settings;

private:
    // nullptr when the table is full.
    ModemFigures* figures(const QByteArray& field);
    // Data came from the modem / a request to it failed.
    ModemFigures* heard(const QByteArray& field, qint64 bytes);
    ModemFigures* failed(const QByteArray& field);

    std::vector<ModemFigures> modems_;
    std::unordered_map<QByteArray, int, ShortBytesHash> index_; // looked up twice per request
    quint64 generation_ = 0;
};
