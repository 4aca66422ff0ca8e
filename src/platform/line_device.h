// A serial line as the port driver sees it: bytes both ways and the modem-control lines.
// Real serial devices, the built-in Hayes modem and child processes all look like this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvelt {

// Telnet replies a network line's remote does not read: past this many queued the socket
// is not read any more (as TCP itself would push back), so that a flood of requests
// cannot fill the memory.
constexpr size_t kNetworkReplyBound = 256 * 1024;

struct LineParameters {
  long speed = 2400;  // bits per second
  char parity = 'N';  // N, E, O, M, S
  int dataBits = 8;   // 5..8
  int stopBits = 1;   // 1 or 2
  // RTS/CTS handshaking: a device that can do it in hardware (a serial port) holds its
  // own buffered output while CTS is off and drops RTS when its input buffer fills.
  bool hardwareFlow = false;
  bool operator==(const LineParameters&) const = default;
};

struct ModemLines {
  bool carrierDetect = false;
  bool dataSetReady = false;
  bool clearToSend = false;
  bool ringIndicator = false;
};

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // False when the device is missing, busy or cannot be set up; LastError says why.
  virtual bool Open(const LineParameters& parameters) = 0;
  virtual void Close() = 0;
  // Gives the device up to a child program while a call stays up: a serial device is
  // closed with DTR kept high; a device that carries the call itself stays open.
  virtual void Release() {}
  virtual bool IsOpen() const = 0;
  virtual bool SetParameters(const LineParameters& parameters) = 0;
  // Never block. Read returns the bytes taken (0: none now, -1: the device failed).
  // Write returns the bytes accepted (0: the device cannot take more now, -1: failed).
  virtual long Read(uint8_t* buffer, size_t size) = 0;
  virtual long Write(const uint8_t* data, size_t size) = 0;
  virtual ModemLines GetModemLines() = 0;
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  virtual void SetBreak(bool on) = 0;
  // A descriptor that becomes readable when Read may have bytes or the modem lines may
  // have changed; -1 when the device has none (it is then serviced on its timer only).
  virtual int PollFd() const = 0;
  // The descriptor a child program may use as the line itself (a serial device); -1 when
  // the device frames the line's bytes in its own way and a child must go through it.
  virtual int ChildFd() const { return -1; }
  // Devices that run timers of their own (the built-in modem's guard time, rings and
  // dial time-outs) are given the time here; NextTimerMs says when they next need it
  // (-1: no timer pending).
  virtual void Service(int64_t nowMs) {}
  virtual int NextTimerMs(int64_t nowMs) const { return -1; }
  // Whether writes are being held back by the device (a full kernel buffer, CTS low).
  virtual bool WriteBlocked() const { return false; }
  // A device with flow control of its own (the built-in modem) stops and restarts what it
  // delivers when the driver would send XOFF and XON; the driver then sends neither byte.
  virtual bool FlowControlsItself() const { return false; }
  virtual void SetReceivePaused(bool paused) {}
  // Whether the bytes of the last Read came while a call was up. A device that knows
  // where its own words follow a call's last byte (the built-in modem's NO CARRIER)
  // says so; for the others the carrier as it is now stands for it.
  virtual bool LastReadInCall() { return GetModemLines().carrierDetect; }
  // The size of the terminal window, for a device that tells the remote (telnet NAWS).
  virtual void SetWindowSize(int columns, int rows) {}
  virtual std::string LastError() const { return {}; }
};

}  // namespace korvelt
