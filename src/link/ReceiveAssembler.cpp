#include "link/ReceiveAssembler.h"

#include "link/Frame.h"

namespace {
constexpr int kHeader = 3; // start marker, type, length
}

void ReceiveAssembler::feed(QByteArrayView d) {
    const int n = int(d.size());
    cnt_eom = 0;
    int p = 0;
    if (!eom) {
        p = continuePending(d);
        if (p < 0) return;
    }
    while (p < n) {
        const qsizetype start = d.sliced(p).indexOf(char(frame::kStart));
        if (start < 0) return; // noise up to the end of the read
        p += int(start);
        if (p + 2 >= n) {
            keepPartial(d, p);
            return;
        }
        const int length = quint8(d[p + 2]);
        const int e = p + length + 4;
        if (e >= n) {
            keepPartial(d, p);
            return;
        }
        if (quint8(d[e]) == frame::kEnd) {
            deliver(d.sliced(p, e - p + 1).toByteArray());
            p = e + 1;
        } else {
            onLengthError_();
            ++p; // resynchronise on the next start marker
        }
    }
}

void ReceiveAssembler::keepPartial(QByteArrayView d, int p) {
    eom = false;
    tmpbuf = d.sliced(p).toByteArray();
    cnt_cur = int(tmpbuf.size());
    tmpLen = cnt_cur >= kHeader ? quint8(tmpbuf[2]) : -1;
    tmppos3E = tmpLen >= 0 ? tmpLen + 4 - cnt_cur : 0;
}

// Continues the pending frame with this read. Returns where scanning goes on, or -1 when the
// read was used up.
int ReceiveAssembler::continuePending(QByteArrayView d) {
    const int n = int(d.size());
    if (tmpLen < 0) {
        const int missing = kHeader - cnt_cur;
        if (n < missing) {
            tmpbuf.append(d);
            cnt_cur += n;
            return -1;
        }
        tmpLen = quint8(d[missing - 1]);
        tmppos3E = tmpLen + 4 - cnt_cur;
    }
    if (tmppos3E >= n) {
        tmpbuf.append(d);
        tmppos3E -= n;
        cnt_cur += n;
        return -1;
    }
    eom = true;
    if (quint8(d[tmppos3E]) != frame::kEnd) {
        onLengthError_();
        return 0; // the rest of the broken frame is skipped as noise
    }
    tmpbuf.append(d.first(tmppos3E + 1));
    deliver(std::move(tmpbuf));
    tmpbuf.clear();
    cnt_cur = 0;
    return tmppos3E + 1;
}

void ReceiveAssembler::deliver(QByteArray frame) {
    aMsg = std::move(frame);
    cnt_eom = int(aMsg.size());
    onFrame_(aMsg);
}
