#include "console/console.h"

#include "base/user_waits.h"
#include "console/line_editor.h"
#include "console/paste_filter.h"

namespace qx {

void Console::Present() {
  terminal_.Present(screen_);
  presented_ = screen_.Generation();
}

void Console::DropTypeAhead() {
  // One look takes one read's worth of bytes; keys typed ahead in a burst may need several.
  do {
    keys_.Clear();
  } while (terminal_.ReadKeys(keys_, false) && !keys_.Empty());
  keys_.Clear();
}

KeyEvent Console::NextKey(bool pastedToo, const CallSite& site) {
  for (;;) {
    while (!keys_.Empty()) {
      KeyEvent key = keys_.Pop();
      // A paste is text for a line; it never answers a question of one key.
      if (key.pasted && !pastedToo) continue;
      if (IsDiscarded(key)) continue;
      // The user may have changed a disk before pressing it.
      CountUserWait();
      return key;
    }
    // About to wait: the user must see what the program has written so far.
    Present();
    const auto waitStart = std::chrono::steady_clock::now();
    const bool more = terminal_.ReadKeys(keys_, true);
    keyWaits_ += std::chrono::steady_clock::now() - waitStart;
    if (!more && keys_.Empty()) {
      screen_.SetCursor(CursorShape::kHidden);
      RaiseFailure(kInputPastEndOfFile, site);
    }
  }
}

Text Console::SingleKey(const CallSite& site) {
  KeyEvent key = NextKey(false, site);
  // One typed character is one answer, however many bytes it took.
  keys_.DropContinuation();
  // Extended and break keys lose their identity: both give code 0.
  return Text(1, key.kind == KeyEvent::Kind::kCharacter ? static_cast<char>(key.code) : '\0');
}

Text Console::KeyPoll(const CallSite& site) {
  // A loop that polls must still show what it writes, but presenting an unchanged screen on
  // every poll would be wasted work.
  if (screen_.Generation() != presented_) Present();
  bool more = terminal_.ReadKeys(keys_, false);
  while (!keys_.Empty()) {
    KeyEvent key = keys_.Pop();
    if (IsDiscarded(key) || key.pasted) continue;
    if (key.kind != KeyEvent::Kind::kBreak) CountUserWait();
    switch (key.kind) {
      case KeyEvent::Kind::kCharacter:
        keys_.DropContinuation();
        return Text(1, static_cast<char>(key.code));
      case KeyEvent::Kind::kExtended:
        return Text{'\0', static_cast<char>(key.code)};
      case KeyEvent::Kind::kBreak:
        continue;
    }
  }
  // With the input ended no key can ever arrive, and the poll loop would spin for ever.
  if (!more) RaiseFailure(kInputPastEndOfFile, site);
  return Text();
}

Text Console::LineInput(std::string_view prompt, bool stayOnLine, const CallSite& site) {
  // The prompt is written character by character, without the fit rule.
  for (char c : prompt)
    screen_.WriteChar(static_cast<uint8_t>(c));
  LineEditor editor(screen_, terminal_.TypesUtf8());
  PasteFilter paste;
  for (;;) {
    screen_.SetCursor(editor.Inserting() ? CursorShape::kHalfBlock : CursorShape::kUnderline);
    KeyEvent key = NextKey(true, site);
    screen_.SetCursor(CursorShape::kHidden);
    if (key.pasted) {
      paste.Type(key, editor, screen_);
      continue;
    }
    paste.End();
    LineEditor::Outcome outcome = editor.Handle(key);
    if (outcome == LineEditor::Outcome::kBreak) {
      keys_.Clear();
      BreakEnding(site);
    }
    if (outcome == LineEditor::Outcome::kAccepted) break;
  }
  if (!stayOnLine) screen_.NewLine();
  return editor.Line();
}

}  // namespace qx
