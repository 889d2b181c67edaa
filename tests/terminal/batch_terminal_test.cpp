/*
 * Checks how input bytes become key events, both for redirected input, where escape sequences stay
 * separate bytes, and for a terminal, where they are decoded into single keys. Most tests write
 * into a real pipe, let a ByteKeyReader fill a KeyQueue and compare what Drain takes out, while
 * the table of sequences calls DecodeTerminalBytes directly. The reader's second constructor
 * argument chooses decoding, and the second argument of ReadKeys chooses waiting. The last test
 * checks that a termination signal breaks off such a wait with a RunEnding.
 */
#include "terminal/batch_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "terminal/terminal_signals.h"

namespace qx {
namespace {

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
    // The -1 set below marks the end as closed, so the destructor does not close the same number
    // again after a test has closed it.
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

KeyEvent Char(uint8_t code) {
  return KeyEvent::Character(code);
}
KeyEvent Ext(uint8_t scan) {
  return KeyEvent::Extended(scan);
}

TEST(BatchTerminalTest, RedirectedInputBytesAreKeysUntilItsEnd) {
  PipeInput input;
  // The length is given because the literal holds a zero byte, which would otherwise end the
  // string after 6 of its 9 bytes.
  input.Write(std::string("a\n\r\x1b[A\0\x7f\xE9", 9));
  input.CloseWriteEnd();
  ByteKeyReader reader(input.ReadEnd(), false);
  KeyQueue queue;
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  // A line feed is Enter, no escape decoding, byte 0 is skipped.
  EXPECT_EQ(Drain(queue), (std::vector<KeyEvent>{Char('a'), Char(13), Char(13), Char(27), Char('['),
                                                 Char('A'), Char(127), Char(0xE9)}));
  // The end of the input is reported only by the calls after the one that delivered the last keys.
  EXPECT_FALSE(reader.ReadKeys(queue, true));
  EXPECT_FALSE(reader.ReadKeys(queue, false));
  EXPECT_TRUE(queue.Empty());
}

TEST(BatchTerminalTest, LookingWithoutWaitingTakesWhatIsThere) {
  PipeInput input;
  ByteKeyReader reader(input.ReadEnd(), false);
  KeyQueue queue;
  // True with an empty queue means that the input is still open, not that a key came.
  EXPECT_TRUE(reader.ReadKeys(queue, false));
  EXPECT_TRUE(queue.Empty());
  input.Write("xy");
  EXPECT_TRUE(reader.ReadKeys(queue, false));
  EXPECT_EQ(Drain(queue), (std::vector<KeyEvent>{Char('x'), Char('y')}));
}

TEST(BatchTerminalTest, TerminalInputDecodesEscapeSequences) {
  struct Case {
    std::string bytes;
    std::vector<KeyEvent> keys;
  };
  const Case cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~",
       {Ext(71), Ext(79), Ext(71), Ext(79), Ext(71), Ext(79)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
       {Ext(59), Ext(62), Ext(63), Ext(68), Ext(133), Ext(134)}},
      {"\x1b[[A\x1b[[E", {Ext(59), Ext(63)}},
      {"\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[6;5~\x1b[1;5H",
       {Ext(115), Ext(116), Ext(117), Ext(118), Ext(119)}},
      {"\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[Z", {Ext(84), Ext(98), Ext(140), Ext(15)}},
      {"\x1b"
       "a\x1b\x1b",
       {Char(27), Char('a'), Char(27), Char(27)}},
      {"\x7f\x08\r\n\x03", {Char(8), Char(8), Char(13), Char(10), Char(3)}},
      {"\x1b[99~x", {Char('x')}},
      {"\x1b[", {Char(27), Char('[')}},
  };
  for (const Case& c : cases) {
    std::vector<KeyEvent> keys;
    // With true the bytes are final, so even the unfinished "\x1b[" is used up and gives Escape
    // and '['.
    EXPECT_EQ(DecodeTerminalBytes(c.bytes, true, keys), c.bytes.size());
    EXPECT_EQ(keys, c.keys) << c.bytes.substr(1);
  }
}

TEST(BatchTerminalTest, UnfinishedSequenceWaitsForItsRest) {
  std::vector<KeyEvent> keys;
  // Only the 'a' counts as used; the 5 bytes from the Escape on are left for a later call.
  EXPECT_EQ(DecodeTerminalBytes("a\x1b[1;5", false, keys), 1u);
  EXPECT_EQ(keys, std::vector<KeyEvent>{Char('a')});

  // Through a reader: the rest arrives later, or a lone Escape stays alone.
  PipeInput input;
  ByteKeyReader reader(input.ReadEnd(), true);
  KeyQueue queue;
  input.Write("\x1b");
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  // The write end is still open, so the Escape is given out without the input having ended.
  EXPECT_EQ(Drain(queue), std::vector<KeyEvent>{Char(27)});
  input.Write("\x1b[1;5D");
  ASSERT_TRUE(reader.ReadKeys(queue, true));
  EXPECT_EQ(Drain(queue), std::vector<KeyEvent>{Ext(115)});
  input.CloseWriteEnd();
  EXPECT_FALSE(reader.ReadKeys(queue, true));
}

TEST(BatchTerminalDeathTest, TerminationSignalEndsTheWaitForKeys) {
  EXPECT_EXIT(
      {
        InstallTerminalSignals();
        PipeInput input;
        ByteKeyReader reader(input.ReadEnd(), false);
        KeyQueue queue;
        // The signal comes from another process while the reader waits.
        pid_t parent = getpid();
        if (fork() == 0) {
          // The pause gives the parent time to be waiting in ReadKeys when the signal comes.
          usleep(100 * 1000);
          kill(parent, SIGTERM);
          _exit(0);
        }
        try {
          reader.ReadKeys(queue, true);
        } catch (const RunEnding& ending) {
          // Exit code 0 needs SIGTERM and kNoFailure, 1 is a different ending, and 2 below means
          // ReadKeys returned.
          _exit(ending.signal == SIGTERM && ending.number == kNoFailure ? 0 : 1);
        }
        _exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx
