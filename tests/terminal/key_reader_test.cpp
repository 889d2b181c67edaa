#include "terminal/key_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "base/run_ending.h"
#include "support/scoped_environment.h"
#include "support/scripted_terminal.h"
#include "terminal/terminal_signals.h"

namespace qx {
namespace {

using test::KeyPresses;

// A real pipe whose read end a reader takes its keys from.
class PipeInput {
 public:
  PipeInput() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeInput() {
    close(fds_[0]);
    CloseWriteEnd();
  }
  int ReadEnd() const { return fds_[0]; }
  void Write(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::vector<KeyEvent> Drain(KeyQueue& queue) {
  std::vector<KeyEvent> keys;
  while (!queue.Empty())
    keys.push_back(queue.Pop());
  return keys;
}

TEST(KeyReaderTest, RedirectedInputBytesAreKeysUntilItsEnd) {
  PipeInput input;
  input.Write(std::string("a\n\r\x1b[A\0\x7f\xC3\xA9", 10));
  input.CloseWriteEnd();
  KeyReader reader = KeyReader::Redirected(input.ReadEnd());
  KeyQueue queue;
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  // A line feed is Enter, no escape decoding, byte 0 is skipped, every byte is a key.
  EXPECT_EQ(Drain(queue), KeyPresses({"a\r\r\x1b[A\x7f\xC3\xA9"}));
  EXPECT_FALSE(reader.ReadKeys(queue, true));
  EXPECT_FALSE(reader.ReadKeys(queue, false));
  EXPECT_TRUE(queue.Empty());
}

TEST(KeyReaderTest, LookingWithoutWaitingTakesWhatIsThere) {
  PipeInput input;
  KeyReader reader = KeyReader::Redirected(input.ReadEnd());
  KeyQueue queue;
  EXPECT_TRUE(reader.ReadKeys(queue, false));
  EXPECT_TRUE(queue.Empty());
  input.Write("xy");
  EXPECT_TRUE(reader.ReadKeys(queue, false));
  EXPECT_EQ(Drain(queue), KeyPresses({"xy"}));
}

TEST(KeyReaderTest, TerminalInputWaitsForTheRestOfASequence) {
  PipeInput input;
  KeyReader reader = KeyReader::FromTerminal(input.ReadEnd(), true, 0);
  KeyQueue queue;
  // A lone Escape comes once the delay has passed; a whole sequence at once.
  input.Write("\x1b");
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), KeyPresses({"\x1b"}));
  input.Write(
      "\x1b[1;5D\x1b"
      "x");
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), KeyPresses({KeyEvent::Extended(115), KeyEvent::Extended(45)}));
  // An Escape left at the end of the input is Escape.
  input.Write("\x1b");
  input.CloseWriteEnd();
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), KeyPresses({"\x1b"}));
  EXPECT_FALSE(reader.ReadKeys(queue, true));
}

TEST(KeyReaderTest, LineFeedsTypedBeforeRawModeAreEnter) {
  PipeInput input;
  // Three bytes came in before raw mode; after them a line feed is Ctrl-J.
  KeyReader reader = KeyReader::FromTerminal(input.ReadEnd(), true, 3);
  KeyQueue queue;
  input.Write("a\n");
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  input.Write("\n\n\r");
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), KeyPresses({"a\r\r\n\r"}));
}

TEST(KeyReaderTest, KeysTypedWhileTheProgramIsBusyKeepTheirTimes) {
  PipeInput input;
  KeyReader reader = KeyReader::FromTerminal(input.ReadEnd(), true, 0);
  KeyQueue queue;
  // No one reads the keys while they are typed, 50 ms apart; Alt-x comes whole.
  input.Write("first\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  input.Write("second\x1bx");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), KeyPresses({"first\x1bsecond", KeyEvent::Extended(45)}));
}

TEST(KeyReaderTest, BytesWaitingBeforeTheFirstReadWereTypedOneByOne) {
  PipeInput input;
  input.Write("wrong\x1bright\x1bOD");
  KeyReader reader = KeyReader::FromTerminal(input.ReadEnd(), true, 0);
  KeyQueue queue;
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), KeyPresses({"wrong\x1bright", KeyEvent::Extended(75)}));
}

TEST(KeyReaderTest, EscapeDelaySetting) {
  const auto ms = [](int n) { return std::chrono::milliseconds(n); };
  const std::chrono::milliseconds standard = KeyDecoder::kDefaultEscapeDelay;
  EXPECT_EQ(EscapeDelayOf(nullptr), standard);
  EXPECT_EQ(EscapeDelayOf(""), standard);
  EXPECT_EQ(EscapeDelayOf("0"), ms(0));
  EXPECT_EQ(EscapeDelayOf("25"), ms(25));
  EXPECT_EQ(EscapeDelayOf("1000"), ms(1000));
  EXPECT_EQ(EscapeDelayOf("-5"), standard);
  EXPECT_EQ(EscapeDelayOf("10ms"), standard);
  EXPECT_EQ(EscapeDelayOf("99999999999999999999"), standard);
  // The reader takes it from the environment: Left over a link that takes 300 ms per byte.
  test::ScopedEnvironment environment({{"ESCDELAY", "1000"}});
  PipeInput input;
  KeyReader reader = KeyReader::FromTerminal(input.ReadEnd(), true, 0);
  KeyQueue queue;
  input.Write("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.Write("OD");
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), KeyPresses({KeyEvent::Extended(75)}));
}

TEST(KeyReaderDeathTest, TerminationSignalEndsTheWaitForKeys) {
  EXPECT_EXIT(
      {
        InstallTerminalSignals();
        PipeInput input;
        KeyReader reader = KeyReader::Redirected(input.ReadEnd());
        KeyQueue queue;
        // The signal comes from another process while the reader waits.
        pid_t parent = getpid();
        if (fork() == 0) {
          usleep(100 * 1000);
          kill(parent, SIGTERM);
          _exit(0);
        }
        try {
          reader.ReadKeys(queue, true);
        } catch (const RunEnding& ending) {
          _exit(ending.signal == SIGTERM && ending.number == kNoFailure ? 0 : 1);
        }
        _exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx
