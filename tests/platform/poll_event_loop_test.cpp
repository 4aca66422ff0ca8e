// The real event loop on pipes: keys, sources, signals, the lone-ESC wait and presenting.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/fake_platform.h"
#include "platform/poll_event_loop.h"

namespace korvelt {
namespace {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) read = fds[0], write = fds[1];
  }
  ~Pipe() {
    CloseWrite();
    if (read >= 0) close(read);
  }
  void Send(std::string_view bytes) const {
    ASSERT_EQ(::write(write, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// The loop with a fake clock: every wait here uses a zero timeout or has its wake-up
// already written, so the real poll never blocks.
struct LoopFixture : ::testing::Test {
  Pipe keyboardPipe, signalPipe, linePipe;
  FakeClock clock;
  TerminalKeyboard keyboard{keyboardPipe.read, clock, KeyboardDecoder::Profile::kXterm};
  ScreenBuffer screen;
  HeadlessConsole console;
  PollEventLoop loop{clock, keyboard, screen, console, signalPipe.read};
};

TEST_F(LoopFixture, WakesForKeys) {
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  keyboardPipe.Send(
      "\x1b[A"
      "x");
  EXPECT_EQ(loop.WaitForEvent(-1), Wake::kKey);
  EXPECT_EQ(keyboard.ReadKey(), 200);
  EXPECT_EQ(keyboard.ReadKey(), 'x');
  EXPECT_EQ(keyboard.ReadKey(), -1);
}

// A waiter that only reads keys must not be woken again and again by an unread click.
TEST_F(LoopFixture, WakesForNewMouseReportsOnly) {
  keyboardPipe.Send("\x1b[<0;10;5M");
  EXPECT_EQ(loop.WaitForEvent(-1), Wake::kKey);
  EXPECT_EQ(keyboard.ReadKey(), -1);
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  std::optional<MouseEvent> click = keyboard.ReadMouse();
  ASSERT_TRUE(click.has_value());
  EXPECT_EQ(click->kind, MouseEvent::Kind::kLeftPress);
}

TEST_F(LoopFixture, LoneEscapeArrivesWhenItsWaitIsOver) {
  keyboardPipe.Send("\x1b");
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  EXPECT_FALSE(keyboard.KeyAvailable());
  clock.Advance(KeyboardDecoder::kEscapeWaitMs);
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kKey);
  EXPECT_EQ(keyboard.ReadKey(), 27);
}

TEST_F(LoopFixture, SourcesWakeOnlyWhenTheyProduceSomething) {
  int calls = 0;
  bool produce = false;
  loop.AddSource(linePipe.read, [&] {
    ++calls;
    char byte;
    return ::read(linePipe.read, &byte, 1) == 1 && produce;
  });
  linePipe.Send("a");
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  EXPECT_EQ(calls, 1);
  produce = true;
  linePipe.Send("b");
  EXPECT_EQ(loop.WaitForEvent(-1), Wake::kSource);
  EXPECT_EQ(calls, 2);
}

TEST_F(LoopFixture, HungUpSourceThatIgnoresItIsNoLongerPolled) {
  int calls = 0;
  EventLoop::SourceId id = loop.AddSource(linePipe.read, [&] { return ++calls, false; });
  linePipe.CloseWrite();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  EXPECT_EQ(calls, 1);
  loop.RemoveSource(id);
}

TEST_F(LoopFixture, SourceMayRemoveItselfWhileServed) {
  EventLoop::SourceId id = 0;
  id = loop.AddSource(linePipe.read, [&] {
    loop.RemoveSource(id);
    return true;
  });
  linePipe.Send("a");
  EXPECT_EQ(loop.WaitForEvent(-1), Wake::kSource);
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
}

TEST_F(LoopFixture, SourcesWithoutDescriptorAreServedWhenTheLoopWakes) {
  int calls = 0;
  EventLoop::SourceId second = 0;
  loop.AddSource(-1, [&] {
    ++calls;
    loop.RemoveSource(second);  // removing another source while being served is safe
    return false;
  });
  second = loop.AddSource(-1, [&] { return ++calls, true; });
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  EXPECT_EQ(calls, 1);
}

TEST_F(LoopFixture, TerminationSignalsEndWaits) {
  int changes = 0;
  loop.onTerminalChanged = [&] { ++changes; };
  signalPipe.Send(std::string(1, static_cast<char>(SIGWINCH)));
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(loop.TerminationRequested());
  signalPipe.Send(std::string(1, static_cast<char>(SIGTERM)));
  EXPECT_EQ(loop.WaitForEvent(-1), Wake::kSignal);
  EXPECT_TRUE(loop.TerminationRequested());
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout) << "a loop that does not look for it waits, not spins";
  EXPECT_TRUE(loop.TerminationRequested());
}

TEST_F(LoopFixture, EndOfTerminalInputRequestsTerminationOnceItsKeysAreRead) {
  keyboardPipe.Send("ab");
  keyboardPipe.CloseWrite();
  EXPECT_EQ(loop.WaitForEvent(-1), Wake::kKey);
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_EQ(keyboard.ReadKey(), 'b');
  EXPECT_EQ(loop.WaitForEvent(-1), Wake::kSignal);
  EXPECT_TRUE(loop.TerminationRequested());
}

TEST_F(LoopFixture, PresentsChangesBeforeWaitingAtMostSixtyTimesASecond) {
  signalPipe.Send(std::string(1, static_cast<char>(SIGWINCH)));
  EXPECT_EQ(loop.WaitForEvent(0), Wake::kTimeout);
  EXPECT_EQ(console.presents_, 0) << "nothing drawn, the terminal stays untouched";
  screen.WriteText(1, 1, "a", 7);
  loop.WaitForEvent(0);
  EXPECT_EQ(console.presents_, 1);
  loop.WaitForEvent(0);
  EXPECT_EQ(console.presents_, 1) << "no change, no present";
  clock.Advance(5);
  screen.WriteText(1, 1, "b", 7);
  loop.WaitForEvent(0);
  EXPECT_EQ(console.presents_, 1) << "too soon after the last one: deferred";
  clock.Advance(PollEventLoop::kMinPresentIntervalMs);
  loop.WaitForEvent(0);
  EXPECT_EQ(console.presents_, 2);
  signalPipe.Send(std::string(1, static_cast<char>(SIGWINCH)));
  clock.Advance(PollEventLoop::kMinPresentIntervalMs);
  loop.WaitForEvent(0);
  clock.Advance(PollEventLoop::kMinPresentIntervalMs);
  loop.WaitForEvent(0);
  EXPECT_EQ(console.presents_, 3) << "a resize draws again without a change";
}

// Delay has to run on the real clock: poll() is what waits.
TEST(PollEventLoopDelay, LastsItsTimeAndServesSources) {
  Pipe keyboardPipe, linePipe;
  SystemClock clock;
  TerminalKeyboard keyboard{keyboardPipe.read, clock, KeyboardDecoder::Profile::kXterm};
  ScreenBuffer screen;
  HeadlessConsole console;
  PollEventLoop loop{clock, keyboard, screen, console, -1};
  int served = 0;
  loop.AddSource(linePipe.read, [&] {
    char byte;
    served += ::read(linePipe.read, &byte, 1) == 1;
    return true;
  });
  linePipe.Send("ab");
  keyboardPipe.Send("k");
  auto start = std::chrono::steady_clock::now();
  loop.Delay(30);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The loop counts whole milliseconds, so the wait may end up to 1 ms short of 30.
  EXPECT_GE(elapsed, std::chrono::milliseconds(29));
  EXPECT_EQ(served, 2);
  EXPECT_EQ(keyboard.ReadKey(), 'k') << "keys typed during a delay are kept";
}

}  // namespace
}  // namespace korvelt
