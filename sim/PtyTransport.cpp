/*
 * Offers a serial line as a pseudo-terminal behind a symbolic link: the other program opens the
 * link, and this class reads and writes the master end. open() must succeed before data flows;
 * after that socket notifiers drive reading and the rest of unfinished writes. A timer polls the
 * terminal settings and reports a change as text.
 */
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
    // The message is built from errno, so this must be called straight after the call that failed.
    const auto fail = [error](const QString& what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return fail(QStringLiteral("cannot create a pseudo-terminal"));
    device_ = QString::fromLocal8Bit(ptsname(master_));
    // Our own slave descriptor stays open so that the master does not see a hangup when the other
    // program closes its end; checkLine() reads the settings through it.
    slave_ = ::open(device_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) return fail(device_);
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0) return fail(device_);
    // Raw mode turns off echo and line editing, which would alter binary frames.
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0) return fail(device_);

    const QFileInfo existing(link_);
    // The link test comes first because exists() follows links and is false for one whose target
    // is gone. An old link is replaced, while any other file is left alone.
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
    // A terminal is writable nearly all the time, so the notifier would fire constantly if left
    // on; flush() enables it only while bytes wait.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyTransport::flush);
    Q_EMIT linkUp();
    // The line settings live in the device, shared by both ends; nothing signals a change.
    connect(&lineCheck_, &QTimer::timeout, this, &PtyTransport::checkLine);
    lineCheck_.start(50);
    // The first check reports the initial settings before open() returns.
    checkLine();
    return true;
}

void PtyTransport::checkLine() {
    termios t{};
    if (tcgetattr(slave_, &t) != 0) return;
    static constexpr struct {
        speed_t code;
        int baud;
    } kSpeeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},    {B9600, 9600},
                   {B19200, 19200},   {B38400, 38400},   {B57600, 57600},  {B115200, 115200},
                   {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    // A speed outside the list is reported as 0. Typical text is "9600 8N1".
    int baud = 0;
    for (const auto& s : kSpeeds)
        if (cfgetospeed(&t) == s.code) baud = s.baud;
    const int bits = (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS6 ? 6 : 8;
    const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    const QString line = QStringLiteral("%1 %2%3%4")
                             .arg(baud)
                             .arg(bits)
                             .arg(QLatin1Char(parity))
                             .arg((t.c_cflag & CSTOPB) ? 2 : 1);
    if (line == line_) return;
    line_ = line;
    Q_EMIT lineChanged(line);
}

void PtyTransport::readAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // The descriptor does not block, so the loop drains what is there and ends when a read
        // brings nothing.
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
        // A write may take only part: if 60 of 100 bytes go, the other 40 stay in front and are
        // tried next. When the buffer is full they wait for the notifier.
        outgoing_.remove(0, n);
    }
    writeNotifier_->setEnabled(!outgoing_.isEmpty());
}

} // namespace sim
