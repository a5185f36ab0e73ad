/*
 * Keeps the values behind the configuration controls and emits changed() with a control's name
 * when its value is set anew. Choices are stored as indexes into the code tables, with -1 for
 * none, and the functions at the top translate between codes, texts and indexes. The channel list
 * and its mask text are updated together.
 */
#include "inbound/LocalConfig.h"

#include <algorithm>

int IndexOfCode(std::span<const CodedItem> items, int code) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].code == code) return int(i);
    return -1;
}

int IndexOfText(std::span<const CodedItem> items, const QString& text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (text == QString::fromUtf8(items[i].text)) return int(i);
    return -1;
}

QString ItemText(std::span<const CodedItem> items, int index) {
    // The index -1, no choice, gives the empty text.
    return index >= 0 && size_t(index) < items.size() ? QString::fromUtf8(items[size_t(index)].text)
                                                      : QString();
}

LocalConfig::LocalConfig(QObject* parent) : QObject(parent) {
    resetChannels();
}

void LocalConfig::setChoice(int& member, int index, int count, const char* control) {
    // With 3 items the accepted indexes are -1 to 2. Setting the same index again emits nothing,
    // so a control that writes its value back does not loop.
    if (index < -1 || index >= count || member == index) return;
    member = index;
    Q_EMIT changed(QLatin1String(control));
}

void LocalConfig::setRate(int index) {
    setChoice(cbRate_RS_, index, int(kRates.size()), "cbRate_RS");
}
void LocalConfig::setDataBits(int index) {
    setChoice(cbData_RS_, index, int(kDataBits.size()), "cbData_RS");
}
void LocalConfig::setParity(int index) {
    setChoice(cbParity_RS_, index, int(kParities.size()), "cbParity_RS");
}
void LocalConfig::setStopBits(int index) {
    setChoice(cbStop_RS_, index, int(kStopBits.size()), "cbStop_RS");
}
void LocalConfig::setDevIND(int index) {
    setChoice(rgDevIND_, index, int(kDevIND.size()), "rgDevIND");
}
void LocalConfig::setRS485(int index) {
    setChoice(rgRS485_, index, int(kRS485.size()), "rgRS485");
}

void LocalConfig::setTimeout(int value) {
    // Clamped before the comparison, so a value above the limit emits nothing when the limit is
    // already set.
    value = std::clamp(value, 0, kMaxTimeout);
    if (value == cbTout_RS_) return;
    cbTout_RS_ = value;
    Q_EMIT changed(QStringLiteral("cbTout_RS"));
}

void LocalConfig::setPanID(const QString& digits) {
    if (digits == ePanID_) return;
    ePanID_ = digits;
    Q_EMIT changed(QStringLiteral("ePanID"));
}

void LocalConfig::setChannelMask(quint32 mask) {
    CheckChannels(eChaList_, mask);
    // The text comes from the mask as received, not from the check marks. Both fields are set
    // before either signal, so a slot that reads the pair finds them in step.
    eChList_ = ChannelMaskText(mask);
    Q_EMIT changed(QStringLiteral("eChaList"));
    Q_EMIT changed(QStringLiteral("eChList"));
}

void LocalConfig::setChannelChecked(int item, bool checked) {
    if (item < 0 || size_t(item) >= eChaList_.size() || eChaList_[size_t(item)].checked == checked)
        return;
    eChaList_[size_t(item)].checked = checked;
    // The mask is rebuilt from the whole list, so the marks of the other channels stay in the
    // text.
    eChList_ = ChannelMaskText(ChannelMask(eChaList_));
    Q_EMIT changed(QStringLiteral("eChaList"));
    Q_EMIT changed(QStringLiteral("eChList"));
}

void LocalConfig::resetChannels() {
    eChaList_ = DefaultChannelList();
    // The label holds what a write of the mask would send from the first moment.
    eChList_ = ChannelMaskText(ChannelMask(eChaList_));
    Q_EMIT changed(QStringLiteral("eChaList"));
    Q_EMIT changed(QStringLiteral("eChList"));
}

void LocalConfig::setAlias(const QString& text) {
    if (text == eDevAlias_) return;
    eDevAlias_ = text;
    Q_EMIT changed(QStringLiteral("eDevAlias"));
}
