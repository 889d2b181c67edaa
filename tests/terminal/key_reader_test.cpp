#include "terminal/key_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/run_ending.h"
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
