#include "terminal/batch_terminal.h"

#include <unistd.h>

#include <clocale>
#include <optional>
#include <string>

#include "base/is_terminal.h"
#include "terminal/key_reader.h"
#include "terminal/raw_input_mode.h"
#include "terminal/terminal_glyphs.h"

namespace qx {

namespace {

// Whether the user's locale encodes text as UTF-8; the program's own locale stays as it is.
bool UserLocaleIsUtf8() {
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  bool utf8 = std::setlocale(LC_CTYPE, "") != nullptr && LocaleIsUtf8();
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// Draws nothing; keys from standard input.
class BatchTerminal : public Terminal {
 public:
  explicit BatchTerminal(const CallSite& site) : keys_(OpenKeys(site)) {}
  void Present(Screen& screen) override { screen.TakeBeeps(); }
  bool ReadKeys(KeyQueue& queue, bool wait) override { return keys_.ReadKeys(queue, wait); }
  bool TypesUtf8() const override { return utf8_; }

 private:
  KeyReader OpenKeys(const CallSite& site) {
    if (!IsTerminal(STDIN_FILENO)) return KeyReader::Redirected(STDIN_FILENO);
    raw_.emplace(STDIN_FILENO, site);
    utf8_ = UserLocaleIsUtf8();
    return KeyReader::FromTerminal(STDIN_FILENO, utf8_, raw_->ConvertedBytes());
  }

  bool utf8_ = false;                // declared before the reader: whether it decodes UTF-8
  std::optional<RawInputMode> raw_;  // declared before the reader, which OpenKeys makes
  KeyReader keys_;
};

}  // namespace

std::unique_ptr<Terminal> OpenBatchTerminal(const CallSite& site) {
  return std::make_unique<BatchTerminal>(site);
}

}  // namespace qx
