#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

class Message;
struct DecoderContext;

// One modem's fragmented data being put together.
struct tmpMsg {
    QString SN;     // address text of the sender
    int fnum = 0;   // number of the fragment received last
    int fcount = 0; // fragments announced
    QByteArray Msg; // data so far, in order of arrival
    int Len() const { return int(Msg.size()); }
};

// Unfinished messages, newest last. A message leaves the list once complete, so the list
// stays as small as the number of modems sending at once.
using RouterDataAssembly = std::vector<tmpMsg>;

inline constexpr int kDataHeader = 11; // handle, fragment byte, address

int DecodeRouterData(DecoderContext& ctx, Message& msg);
