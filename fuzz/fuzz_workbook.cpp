// The workbook reader and the table load over arbitrary file contents.
#include "ScratchFolder.h"
#include "devices/DeviceTable.h"
#include "devices/TableWorkbook.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a path, so the bytes go through a file of this process's own.
    // Removed when the run ends, so tmpfs does not keep one file a run.
    struct ScratchFile {
        QString path;
        ~ScratchFile() { QFile::remove(path); }
    };
    static const ScratchFile scratch{
        QDir(ScratchFolder()).filePath(QStringLiteral("fuzz_workbook_%1.xls").arg(getpid()))};
    const QString& path = scratch.path;
    static const QByteArray name = QFile::encodeName(path);
    std::FILE* file = std::fopen(name.constData(), "wb");
    if (!file) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) return 0;
    DeviceTable table;
    table.setRows(std::vector<DeviceRow>(3));
    QString error;
    if (!Xls_To_cxGrid(table, path, &error) && (error.isEmpty() || table.rowCount() != 3))
        __builtin_trap(); // a failed load must explain itself and keep the table
    return 0;
}
