// The telnet reader and the port control's answers over arbitrary bytes from a server: the
// same data and events whether the bytes come whole or in two pieces, a bounded answer to each
// event, and any bytes as the line's data (0xFF too) through escaping and back unchanged.
#include "link/ComPortControl.h"
#include "link/Telnet.h"

#include <cstddef>
#include <cstdint>

namespace {
struct Read {
    QByteArray data;
    std::vector<telnet::Event> events;
};

Read Feed(QByteArrayView bytes, qsizetype cut) {
    telnet::Reader reader;
    Read read;
    reader.feed(bytes.first(cut), read.data, read.events);
    reader.feed(bytes.sliced(cut), read.data, read.events);
    return read;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = size ? qsizetype(data[0] % (size + 1)) : 0;
    const Read whole = Feed(bytes, bytes.size());
    const Read split = Feed(bytes, cut);
    if (whole.data != split.data || whole.events.size() != split.events.size()) __builtin_trap();
    if (whole.data.size() > bytes.size()) __builtin_trap();
    ComPortControl control;
    control.start({});
    for (const telnet::Event& event : whole.events)
        if (control.answer(event).size() > 128) __builtin_trap();
    if (Feed(telnet::Escaped(bytes), cut).data != bytes.toByteArray()) __builtin_trap();
    return 0;
}
