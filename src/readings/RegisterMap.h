#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

enum class RegisterType { U16, S16, U32, S32, U64, Float32, Float64 };
// The order of a value's 16-bit words on the wire; bytes within a word are always high first.
enum class WordOrder { HighFirst, LowFirst };

struct RegisterDef {
    QString name;
    quint8 function = 3; // 3: holding registers, 4: input registers
    int address = 0;
    RegisterType type = RegisterType::U16;
    WordOrder order = WordOrder::HighFirst;
    double scale = 1.0;
    double offset = 0.0;
    QString unit;
    QString group;
};

struct PollGroup {
    QString name;
    int intervalS = 60;
};

// What to read from every meter of one type, and how often.
struct RegisterMap {
    QString file;
    QString meterType; // the device table's type text, exactly
    std::vector<PollGroup> groups;
    std::vector<RegisterDef> registers;

    const PollGroup* group(const QString& name) const;
};

// Why a map was refused: its file, the line (from 1; 0 when none applies) and the reason.
struct MapError {
    QString file;
    int line = 0;
    QString reason;
    QString text() const;
};

// Parses one map file's YAML text.
std::variant<RegisterMap, MapError> ParseRegisterMap(QByteArrayView text, const QString& file);

// 16-bit words a value of the type takes.
int RegisterWords(RegisterType type);
// The value of the register from its words as read (exactly RegisterWords(type) of them),
// scaled and offset. Nothing for a float that is not a number.
std::optional<double> DecodeRegister(const RegisterDef& reg, const quint16* words);
