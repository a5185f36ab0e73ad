// Frame helpers and the address field over arbitrary bytes.
#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The length byte exists only from three bytes on; the last argument ranges from 2 to 257, so
    // it can exceed the input.
    if (size > 2) (void)FrameCheck(bytes, 1, 2 + int(quint8(data[2])));
    (void)AddressFieldText(bytes);
    const QString text = QString::fromLatin1(bytes);
    if (const auto alias = AliasFromText(text))
        (void)AddressFieldText(AddressFieldFromAlias(*alias));
    // Empty input gives a zero first argument and an empty body, as slicing from 1 would be out of
    // range.
    const MsgData frame = BuildFrame(size ? data[0] : 0, bytes.sliced(size ? 1 : 0));
    (void)MsgToHex(frame);
    (void)AddressFieldFromSN(text);
    return 0;
}
