// BuildTermios, the termios of open's options: the framing that a pty, the
// only port of the tests, does not keep is checked here, apart from any port.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "unix/line_settings_unix.h"

namespace tarnwick {
namespace {

// A port as a terminal leaves it: cooked, echoing, 7 bits, odd parity.
termios Cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON | ISTRIP;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | HUPCL | CRTSCTS;
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 5;
  return t;
}

// 9600 8N1, no flow control: what the Port opens with unless told otherwise.
LineOptions Plain() {
  LineOptions options;
  options.baudRate = 9600;
  options.dataBits = 8;
  options.parity = ParityKind::kNone;
  options.stopBits = StopBitsKind::kOne;
  return options;
}

TEST(BuildTermios, GivesRawModeWithTheFramingAsked) {
  constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  const struct {
    int32_t dataBits;
    ParityKind parity;
    StopBitsKind stopBits;
    tcflag_t framing;
  } cases[] = {
      {8, ParityKind::kNone, StopBitsKind::kOne, CS8},
      {5, ParityKind::kNone, StopBitsKind::kTwo, CS5 | CSTOPB},
      {6, ParityKind::kEven, StopBitsKind::kOne, CS6 | PARENB},
      {7, ParityKind::kOdd, StopBitsKind::kOne, CS7 | PARENB | PARODD},
      {7, ParityKind::kMark, StopBitsKind::kTwo, CS7 | PARENB | PARODD | CMSPAR | CSTOPB},
      {8, ParityKind::kSpace, StopBitsKind::kOne, CS8 | PARENB | CMSPAR},
  };
  for (const auto& c : cases) {
    LineOptions options = Plain();
    options.dataBits = c.dataBits;
    options.parity = c.parity;
    options.stopBits = c.stopBits;
    termios t = Cooked();
    const char* why = nullptr;
    ASSERT_EQ(BuildTermios(options, false, &t, &why), 0) << why;
    EXPECT_EQ(t.c_cflag & kFraming, c.framing)
        << c.dataBits << " bits, parity " << static_cast<int>(c.parity);
    // Raw: no echo, no line editing, no signals, no output processing, no
    // stripping; no carrier wait, no hang-up, no flow control unless asked.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP | IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

TEST(BuildTermios, SetsFlowControlAndHangUpAsAsked) {
  LineOptions options = Plain();
  options.rtscts = true;
  options.xon = true;
  options.xoff = true;
  options.xany = true;
  termios t{};
  const char* why = nullptr;
  ASSERT_EQ(BuildTermios(options, true, &t, &why), 0);
  EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), tcflag_t{CRTSCTS | HUPCL});
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), tcflag_t{IXON | IXOFF | IXANY});
}

TEST(BuildTermios, GivesTheRateItsConstantOrB38400ForTheCallerToSet) {
  const struct {
    int32_t rate;
    speed_t speed;
  } cases[] = {{9600, B9600},
               {115200, B115200},
               {4000000, B4000000},
               {250000, B38400},
               {31250, B38400}};
  for (const auto& c : cases) {
    LineOptions options = Plain();
    options.baudRate = c.rate;
    // As a port holds it after a rate without a constant: the input rate
    // in bits of its own, which must not outlive that rate.
    termios t{};
    t.c_cflag = CIBAUD;
    const char* why = nullptr;
    ASSERT_EQ(BuildTermios(options, false, &t, &why), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.rate;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.rate;
    EXPECT_EQ(t.c_cflag & CIBAUD, 0u) << c.rate;
  }
}

TEST(BuildTermios, RefusesWhatNoPortHereDoesAndLeavesTheSettings) {
  const struct {
    int32_t dataBits;
    StopBitsKind stopBits;
    int32_t rate;
    const char* reason;
  } cases[] = {
      {4, StopBitsKind::kOne, 9600, "data bits"},
      {9, StopBitsKind::kOne, 9600, "data bits"},
      {8, StopBitsKind::kOnePointFive, 9600, "1.5 stop bits"},
      {8, StopBitsKind::kOne, 0, "baud rate"},
      {8, StopBitsKind::kOne, -9600, "baud rate"},
  };
  for (const auto& c : cases) {
    LineOptions options = Plain();
    options.dataBits = c.dataBits;
    options.stopBits = c.stopBits;
    options.baudRate = c.rate;
    termios t = Cooked();
    const termios before = t;
    const char* why = nullptr;
    EXPECT_EQ(BuildTermios(options, false, &t, &why), EINVAL) << c.reason;
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::strstr(why, c.reason), nullptr) << why;
    EXPECT_EQ(std::memcmp(&t, &before, sizeof(t)), 0) << c.reason;
  }
}

}  // namespace
}  // namespace tarnwick
