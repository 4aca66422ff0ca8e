// A real serial device as a line: exclusive open, UUCP lock, raw termios, modem-control ioctls.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvelt {
namespace {

speed_t StandardSpeed(long speed) {
  switch (speed) {
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

tcflag_t CharacterSize(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

tcflag_t ParityFlags(char parity) {
  switch (parity) {
    case 'E': return PARENB;
    case 'O': return PARENB | PARODD;
    case 'M': return PARENB | CMSPAR | PARODD;
    case 'S': return PARENB | CMSPAR;
    default: return 0;
  }
}

}  // namespace

SerialDevice::SerialDevice(std::string path, std::string lockDirectory)
    : path_(std::move(path)), lock_(std::move(lockDirectory)) {}

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::Fail(const std::string& what, int error) {
  lastError_ = path_ + ": " + what + (error ? std::string(": ") + std::strerror(error) : std::string());
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  lock_.Release();
  return false;
}

bool SerialDevice::Open(const LineParameters& parameters) {
  if (IsOpen()) return SetParameters(parameters);
  lastError_.clear();
  if (!lock_.Acquire(path_)) {
    lastError_ = lock_.LastError();
    return false;
  }
  fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return Fail("cannot open", errno);
  if (!isatty(fd_)) return Fail("not a serial device", 0);
  // Another open of the same device, by this program or another, is refused from now on.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return Fail("in use by another program", errno == EWOULDBLOCK ? 0 : errno);
  ioctl(fd_, TIOCEXCL);
  if (!haveSaved_ && tcgetattr(fd_, &saved_) != 0) return Fail("cannot read its settings", errno);
  haveSaved_ = true;
  if (!SetParameters(parameters)) return Fail(lastError_.empty() ? "cannot set it up" : lastError_, 0);
  return true;
}

void SerialDevice::Release() {
  if (fd_ < 0) return;
  // Without HUPCL the last close leaves DTR as it is, and the call with it.
  termios settings{};
  if (tcgetattr(fd_, &settings) == 0) {
    settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  fd_ = -1;
  writeBlocked_ = false;
  lock_.Release();
}

void SerialDevice::Close() {
  if (fd_ < 0) return;
  haveSaved_ = false;
  tcflush(fd_, TCIOFLUSH);
  ioctl(fd_, TIOCNXCL);
  tcsetattr(fd_, TCSANOW, &saved_);
  close(fd_);
  fd_ = -1;
  writeBlocked_ = false;
  lock_.Release();
}

bool SerialDevice::SetParameters(const LineParameters& parameters) {
  if (fd_ < 0) return false;
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) {
    lastError_ = std::string("cannot read its settings: ") + std::strerror(errno);
    return false;
  }
  cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CLOCAL: a carrier drop must not hang the device up under us; the program watches DCD.
  // HUPCL: DTR falls when the program ends, however it ends.
  settings.c_cflag |= CLOCAL | CREAD | HUPCL | CharacterSize(parameters.dataBits) | ParityFlags(parameters.parity);
  if (parameters.stopBits == 2) settings.c_cflag |= CSTOPB;
  // The driver watches CTS too, but only the kernel can stop what it has buffered.
  if (parameters.hardwareFlow) settings.c_cflag |= CRTSCTS;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  speed_t speed = StandardSpeed(parameters.speed);
  if (speed != B0) {
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
  }
  if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
    lastError_ = std::string("cannot set it up: ") + std::strerror(errno);
    return false;
  }
  if (speed == B0 && !SetCustomLineSpeed(fd_, parameters.speed)) {
    lastError_ = "cannot run at " + std::to_string(parameters.speed) + " bit/s";
    return false;
  }
  return true;
}

long SerialDevice::Read(uint8_t* buffer, size_t size) {
  if (fd_ < 0) return -1;
  ssize_t n = read(fd_, buffer, size);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  lastError_ = n == 0 ? "the device hung up" : std::string("read failed: ") + std::strerror(errno);
  return -1;  // unplugged adapter, hung-up device
}

long SerialDevice::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0) return -1;
  ssize_t n = write(fd_, data, size);
  writeBlocked_ = n < 0 && errno == EAGAIN;
  if (n >= 0) return n;
  if (errno == EAGAIN || errno == EINTR) return 0;
  lastError_ = std::string("write failed: ") + std::strerror(errno);
  return -1;
}

ModemLines SerialDevice::GetModemLines() {
  int bits = 0;
  if (fd_ < 0) return {};
  if (ioctl(fd_, TIOCMGET, &bits) != 0) return {false, true, true, false};
  return {(bits & TIOCM_CAR) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CTS) != 0, (bits & TIOCM_RNG) != 0};
}

void SerialDevice::SetModemControl(int bit, bool on) {
  if (fd_ >= 0) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialDevice::SetDtr(bool on) { SetModemControl(TIOCM_DTR, on); }
void SerialDevice::SetRts(bool on) { SetModemControl(TIOCM_RTS, on); }

void SerialDevice::SetBreak(bool on) {
  if (fd_ >= 0) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

}  // namespace korvelt
