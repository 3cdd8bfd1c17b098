/*
 * Checks the serial port layer from text to terminal: reading mode texts, turning port names into
 * devices, then opening, configuring, reading and writing a port. The port tests work on a
 * pseudo-terminal whose master end shows the line settings and plays the remote device. Failures
 * are reported through LastError, which some tests clear before the call so that an old value
 * can't pass for a new one. KELVOR_ variables belong to the whole process, so the tests that set
 * them directly also unset them.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>

#include "platform/env.h"
#include "printer/pty_pair.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

// Covers the comma form and the key=value form. Short rates are expanded, 96 to 9600 and 19 to
// 19200, and 1.5 stop bits are stored as 2. A COM1: prefix and one extra field are accepted, but
// an LPT1: prefix or a second extra field makes the whole text fail.
TEST(ModeTextTest, BothFormsAsTheDeviceControlBuilderReadsThem) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t rate;
    int dataBits;
    char parity;
    int stopBits;
  } rows[] = {
      {"9600,n,8,1", true, 9600, 8, 'N', 1},
      {"96,e,7,2", true, 9600, 7, 'E', 2},
      {"19,o,8,1.5", true, 19200, 8, 'O', 2},
      {"1200", true, 1200, 5, 'S', 1},  // fields not given keep their value
      {"COM1: 4800,N,8,1,x", true, 4800, 8, 'N', 1},
      {"baud=230400 parity=N data=8 stop=1", true, 230400, 8, 'N', 1},
      {"BAUD=115200 PARITY=m DATA=6 STOP=2 to=off xon=off dtr=on rts=hs", true, 115200, 6, 'M', 2},
      {"baud=1200 parity=N data=8 stop=1", true, 1200, 8, 'N', 1},
      {"", false, 0, 0, 0, 0},
      {"9600,q,8,1", false, 0, 0, 0, 0},
      {"9600,n,9,1", false, 0, 0, 0, 0},
      {"9600,n,8,3", false, 0, 0, 0, 0},
      {"baud=fast", false, 0, 0, 0, 0},
      {"baud=9600 colour=blue", false, 0, 0, 0, 0},
      {"9600,n,8,1,x,y", false, 0, 0, 0, 0},
      {"LPT1: 9600,n,8,1", false, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // These starting values show through where a text is silent: 1200 alone changes the rate and
    // leaves 5, S and 1 as they were.
    LineSettings before{300, 5, 'S', 1};
    LineSettings s = before;
    ASSERT_EQ(ParseModeText(row.text, &s), row.ok);
    if (!row.ok) {
      // A text that fails must not leave a half-applied rate behind; the zeros in its row are
      // placeholders and are not compared.
      EXPECT_EQ(s.baudRate, before.baudRate);
      continue;
    }
    EXPECT_EQ(s.baudRate, row.rate);
    EXPECT_EQ(s.dataBits, row.dataBits);
    EXPECT_EQ(s.parity, row.parity);
    EXPECT_EQ(s.stopBits, row.stopBits);
  }
  // A NUL is no parity letter, whether or not a text could carry it.
  LineSettings s;
  // The explicit length keeps the NUL inside the view; built from the pointer alone, it would end
  // at "9600,".
  EXPECT_FALSE(ParseModeText(std::string_view("9600,\0,8,1", 10), &s));
  EXPECT_FALSE(ParseModeText(std::string_view("baud=9600 parity=\0", 19), &s));
}

// A KELVOR_ variable wins over the built-in rule and is found whatever the case of the name, so
// com3 gives /dev/ttyUSB0. Without one, the number less one picks the device: COM12 becomes
// /dev/ttyS11. COM and COM0 are port names without a device, and three digits are too many to be a
// port name.
TEST(SerialPortNameTest, NamesToDevices) {
  ::setenv("KELVOR_COM3", "/dev/ttyUSB0", 1);
  ::unsetenv("KELVOR_COM12");
  ::unsetenv("KELVOR_COM");
  ::unsetenv("KELVOR_COM0");
  ::unsetenv("KELVOR_COM1");
  struct Row {
    const char* name;
    bool isPort;
    const char* device;
  } rows[] = {
      {"COM1", true, "/dev/ttyS0"}, {"com3", true, "/dev/ttyUSB0"}, {"COM12", true, "/dev/ttyS11"},
      {"COM", true, ""},            {"COM0", true, ""},             {"COM123", false, ""},
      {"COM1A", false, ""},         {"COMX", false, ""},            {"CO", false, ""},
      {"/dev/ttyS0", false, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsSerialPortName(row.name), row.isPort) << row.name;
    EXPECT_EQ(SerialDevicePath(row.name), row.device) << row.name;
  }
  ::unsetenv("KELVOR_COM3");
}

// A name that is no port, a port without a device and a device path that doesn't exist all end in
// the same error, ENOENT.
TEST(SerialPortTest, NamesWithoutADeviceFailAsMissing) {
  ::setenv("KELVOR_COM9", "/nonexistent/tty", 1);
  for (const char* name : {"COM", "COM0", "COM9", "COM123", ""}) {
    // Cleared on each turn, or the ENOENT of the previous name would satisfy the check.
    SetLastError(0);
    EXPECT_EQ(OpenPosixSerialPort(name), nullptr) << name;
    EXPECT_EQ(LastError(), ENOENT) << name;
  }
  ::unsetenv("KELVOR_COM9");
}

// A device, a directory and a plain file are all turned away with ENOTTY, so callers see one error
// for anything that isn't a terminal.
TEST(SerialPortTest, OnlyATerminalOpensAsAPort) {
  for (const char* device : {"/dev/null", "/", "/proc/self/status"}) {
    ::setenv("KELVOR_COM9", device, 1);
    SetLastError(0);
    EXPECT_EQ(OpenPosixSerialPort("COM9"), nullptr) << device;
    EXPECT_EQ(LastError(), ENOTTY) << device;
  }
  ::unsetenv("KELVOR_COM9");
}

// The terminal's exclusive mode alone does not stop a privileged process, so the refusal can't
// rest on that flag only.
TEST(SerialPortTest, ASecondOpenIsRefusedEvenForRoot) {
  testing::PtyPair pty;
  auto first = OpenPosixSerialPort(pty.port());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OpenPosixSerialPort(pty.port()), nullptr);
  EXPECT_EQ(LastError(), EBUSY);
  // Destroying the port is what gives up the hold; the next open then succeeds at once.
  first.reset();
  EXPECT_NE(OpenPosixSerialPort(pty.port()), nullptr);
}

TEST(SerialPortTest, ClosingGivesUpTheTerminalsExclusiveMode) {
  // Another holder keeps the terminal open (as the simulator does), so the
  // terminal outlives the port; a user who is not root could not open it
  // again if its exclusive mode stayed on.
  testing::PtyPair pty;
  // Opened before the port, because once exclusive mode is on an ordinary user could no longer
  // open the device.
  int holder = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  int exclusive = -1;
  {
    auto port = OpenPosixSerialPort(pty.port());
    ASSERT_NE(port, nullptr);
    // Exclusive mode belongs to the terminal and not to one descriptor, so the holder can read the
    // flag that the port set.
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }
  // The port is gone but the terminal is still open through the holder, so a 0 here means the flag
  // was cleared explicitly.
  ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(holder);
}

TEST(SerialPortTest, ConfigureSetsEveryRateRawWithoutFlowControl) {
  testing::PtyPair pty;
  auto port = OpenPosixSerialPort(pty.port());
  ASSERT_NE(port, nullptr);
  // The order matters at the end: 1200 comes last and is the rate that the unreadable text must
  // leave in place.
  const struct {
    int rate;
    speed_t speed;
  } rates[] = {{38400, B38400}, {9600, B9600}, {230400, B230400}, {115200, B115200}, {57600, B57600},
               {19200, B19200}, {4800, B4800},  {2400, B2400},     {1200, B1200}};
  for (const auto& [rate, speed] : rates) {
    char mode[64];
    std::snprintf(mode, sizeof mode, "baud=%d parity=N data=8 stop=1", rate);
    EXPECT_TRUE(port->Configure(mode)) << rate;
    struct termios t;
    // The master end reports the settings applied to the slave, so they can be checked without
    // access to the port's own descriptor.
    ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed) << rate;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No parity, one stop bit and no hardware handshake.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // Software flow control would swallow XON and XOFF bytes, and ICRNL would turn 0D into 0A;
    // both would corrupt binary data.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  }
  // An unreadable text keeps the rate and still makes the line raw.
  EXPECT_TRUE(port->Configure("nonsense"));
  struct termios t;
  ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B1200));
  // This text is well formed but names a rate outside the table above, and unlike an unreadable
  // text it makes Configure fail.
  EXPECT_FALSE(port->Configure("baud=12345"));
}

// The steps build on one open port, and the hang-up comes last because the line can't be used
// after it.
TEST(SerialPortTest, ReadsEndWithDataTimeOutWakeOrHangUp) {
  testing::TestEnv env;
  env.SetClockSpeed(50);
  testing::PtyPair pty;
  auto port = OpenPosixSerialPort(pty.port());
  ASSERT_NE(port, nullptr);
  port->Configure("9600,n,8,1");
  uint8_t buffer[16];
  // Starts at a value that no read here can give, so the 0 below must have been written by Read.
  uint32_t got = 99;
  // A time-out is not an error: it comes back as kData with a count of 0, and callers must look at
  // the count.
  EXPECT_EQ(port->Read(buffer, sizeof buffer, &got), SerialRead::kData);
  EXPECT_EQ(got, 0u);  // the time-out passed with nothing

  pty.Send({1, 2, 3});
  ASSERT_EQ(port->Read(buffer, sizeof buffer, &got), SerialRead::kData);
  EXPECT_EQ(got, 3u);

  // Wake is called before the read begins and still takes effect, so a wake-up that comes early is
  // not lost.
  port->Wake();
  EXPECT_EQ(port->Read(buffer, sizeof buffer, &got), SerialRead::kWoken);

  // The port goes on working after a wake-up.
  ASSERT_TRUE(port->Write("\x1B\xC3", 2));
  EXPECT_EQ(pty.Receive(2), (std::vector<uint8_t>{0x1B, 0xC3}));

  pty.HangUp();
  SerialRead status = SerialRead::kData;
  // Allows a few reads to return kData before the hang-up shows, but gives up after ten so that a
  // missed hang-up fails the test and doesn't loop forever.
  for (int i = 0; i < 10 && status == SerialRead::kData; ++i) status = port->Read(buffer, sizeof buffer, &got);
  EXPECT_EQ(status, SerialRead::kFailed);
  // Only a non-zero error is required; the exact code is left open.
  EXPECT_NE(LastError(), 0);
}

}  // namespace
}  // namespace kelvor
