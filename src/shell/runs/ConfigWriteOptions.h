#pragma once

#include "commands/HexFields.h"

#include <QCommandLineOption>
#include <QList>
#include <optional>

class QCommandLineParser;

// The local modem's settings that `--run write-config` writes: each group given is written as
// its own "Записать" would; a group not given is not written.
struct ConfigWriteOptions {
    std::optional<QString> alias; // "0x 00 11 22 33 44 55 66 77"
    std::optional<QString> pan;   // 4 upper-case hexadecimal digits
    std::optional<quint32> channels;
    std::optional<InterfaceParams> rs;
    std::optional<bool> indicatorsOn;
    std::optional<bool> rs485Normal;
    bool apply = false;

    bool any() const {
        return alias || pan || channels || rs || indicatorsOn || rs485Normal || apply;
    }
};

QList<QCommandLineOption> ConfigWriteOptionList();
// Reads the options into `options`; a bad value gives the reason, in the user's language.
QString ParseConfigWriteOptions(const QCommandLineParser& parser, ConfigWriteOptions& options);
