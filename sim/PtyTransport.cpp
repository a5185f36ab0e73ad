#include "PtyTransport.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

PtyTransport::PtyTransport(QString linkPath, QObject* parent)
    : Transport(parent), link_(std::move(linkPath)) {}

PtyTransport::~PtyTransport() {
    // Remove the link only while it still names our device.
    if (!device_.isEmpty() &&
        QFileInfo(link_).symLinkTarget() == QFileInfo(device_).absoluteFilePath())
        QFile::remove(link_);
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool PtyTransport::open(QString* error) {
    const auto fail = [error](const QString& what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return fail(QStringLiteral("cannot create a pseudo-terminal"));
    device_ = QString::fromLocal8Bit(ptsname(master_));
    slave_ = ::open(device_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) return fail(device_);
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0) return fail(device_);
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0) return fail(device_);

    const QFileInfo existing(link_);
    if (existing.isSymLink())
        QFile::remove(link_);
    else if (existing.exists()) {
        if (error) *error = link_ + QStringLiteral(" exists and is not a symbolic link");
        return false;
    }
    if (::symlink(device_.toLocal8Bit().constData(), link_.toLocal8Bit().constData()) != 0)
        return fail(link_);

    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PtyTransport::readAvailable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyTransport::flush);
    Q_EMIT linkUp();
    return true;
}

void PtyTransport::readAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        Q_EMIT received(QByteArray(buffer, n));
    }
}

void PtyTransport::write(const QByteArray& bytes) {
    if (master_ < 0) return;
    outgoing_.append(bytes);
    flush();
}

void PtyTransport::flush() {
    while (!outgoing_.isEmpty()) {
        const ssize_t n = ::write(master_, outgoing_.constData(), size_t(outgoing_.size()));
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                outgoing_.clear(); // the line is gone; drop what cannot be sent
            break;
        }
        outgoing_.remove(0, n);
    }
    writeNotifier_->setEnabled(!outgoing_.isEmpty());
}

} // namespace sim
