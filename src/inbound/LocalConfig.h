#pragma once

#include "base/ChannelList.h"

#include <QObject>
#include <QString>
#include <array>
#include <span>

// An item of a choice with the code that stands for it on the wire.
struct CodedItem {
    const char* text;
    quint8 code;
};

// Index of the item with this code, or -1.
int IndexOfCode(std::span<const CodedItem> items, int code);
// Index of the item with this text, or -1.
int IndexOfText(std::span<const CodedItem> items, const QString& text);
// Text of item `index`, empty when no item is chosen.
QString ItemText(std::span<const CodedItem> items, int index);

// The values behind the controls of the configuration tab, named after the controls. Choices
// are item indexes, -1 when none is chosen; every change is announced with the control's name.
class LocalConfig : public QObject {
    Q_OBJECT
public:
    // Interface parameter codes, the same in answers and in the interface block of commands.
    static constexpr std::array<CodedItem, 8> kRates{{{"1200", 0x01},
                                                      {"2400", 0x02},
                                                      {"4800", 0x04},
                                                      {"9600", 0x08},
                                                      {"14400", 0x10},
                                                      {"19200", 0x20},
                                                      {"38400", 0x40},
                                                      {"115200", 0x80}}};
    static constexpr std::array<CodedItem, 2> kDataBits{{{"8", 0x01}, {"9", 0x02}}};
    static constexpr std::array<CodedItem, 3> kParities{
        {{"none", 0x01}, {"even", 0x02}, {"odd", 0x04}}};
    static constexpr std::array<CodedItem, 2> kStopBits{{{"1", 0x01}, {"2", 0x02}}};
    static constexpr int kMaxTimeout = 255;
    // Radio items with the state or mode code that selects them.
    static constexpr std::array<CodedItem, 2> kDevIND{{{"Включено", 0x01}, {"Выключено", 0x00}}};
    // The first item keeps its established spelling, "номальный".
    static constexpr std::array<CodedItem, 2> kRS485{
        {{"номальный режим", 0x01}, {"режим с блокированием", 0x00}}};

    explicit LocalConfig(QObject* parent = nullptr);

    int cbRate_RS() const { return cbRate_RS_; }
    int cbData_RS() const { return cbData_RS_; }
    int cbParity_RS() const { return cbParity_RS_; }
    int cbStop_RS() const { return cbStop_RS_; }
    int cbTout_RS() const { return cbTout_RS_; }
    QString ePanID() const { return ePanID_; }
    QString eChList() const { return eChList_; }
    const std::vector<ChannelItem>& eChaList() const { return eChaList_; }
    int rgDevIND() const { return rgDevIND_; }
    QString eDevAlias() const { return eDevAlias_; }
    int rgRS485() const { return rgRS485_; }

    void setRate(int index);
    void setDataBits(int index);
    void setParity(int index);
    void setStopBits(int index);
    void setTimeout(int value);
    void setPanID(const QString& digits);
    // A received mask: shown as it came, and the channel items checked from it.
    void setChannelMask(quint32 mask);
    // The user ticks an item: the mask label follows the ticked items.
    void setChannelChecked(int item, bool checked);
    // All 16 channels ticked, as when the window is created.
    void resetChannels();
    void setDevIND(int index);
    void setAlias(const QString& text);
    void setRS485(int index);

Q_SIGNALS:
    void changed(const QString& control);

private:
    void setChoice(int& member, int index, int count, const char* control);

    int cbRate_RS_ = 3; // "9600"
    int cbData_RS_ = 0;
    int cbParity_RS_ = 0;
    int cbStop_RS_ = 0;
    int cbTout_RS_ = 10;
    QString ePanID_ = QStringLiteral("1B50");
    QString eChList_;
    std::vector<ChannelItem> eChaList_;
    int rgDevIND_ = -1;
    QString eDevAlias_ = QStringLiteral("0x 00 00 00 00 00 00 00 00");
    int rgRS485_ = -1;
};
