#pragma once

#include <QString>
#include <initializer_list>

// One row of a code-to-text table.
struct CodeText {
    int code;
    const char* text;
};
using CodeTextTable = std::initializer_list<CodeText>;

// The text of a code, or the empty text for a code the table does not list.
inline QString TextFor(CodeTextTable table, int code) {
    for (const CodeText& row : table)
        if (row.code == code) return QString::fromUtf8(row.text);
    return {};
}

// The text of a code, or `other` for a code the table does not list.
inline QString TextFor(CodeTextTable table, int code, const char* other) {
    for (const CodeText& row : table)
        if (row.code == code) return QString::fromUtf8(row.text);
    return QString::fromUtf8(other);
}
