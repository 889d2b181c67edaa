#include "console/paste_filter.h"

namespace qx {

std::optional<KeyEvent> PasteFilter::Take(const KeyEvent& key) {
  if (full_ || key.kind != KeyEvent::Kind::kCharacter) return std::nullopt;
  if (key.continuation) return KeyEvent::Continuation(key.code);
  const bool lineFeedOfPair = afterCarriageReturn_ && key.code == kCtrlJ;
  afterCarriageReturn_ = key.code == kEnter;
  if (lineFeedOfPair) return std::nullopt;
  // A pasted line end must not accept the line, nor a pasted control edit it.
  if (key.code == kEnter || key.code == kCtrlJ || key.code == kTab) return KeyEvent::Character(' ');
  if (key.code < ' ' || key.code == 127) return std::nullopt;
  return KeyEvent::Character(key.code);
}

void PasteFilter::Type(const KeyEvent& key, LineEditor& editor, Screen& screen) {
  std::optional<KeyEvent> typed = Take(key);
  if (!typed) return;
  // The editor refuses what does not fit with a beep; the beeps asked for before are kept.
  const int earlier = screen.TakeBeeps();
  editor.Handle(*typed);
  const int refusals = screen.TakeBeeps();
  for (int i = 0; i < earlier + refusals; ++i)
    screen.Beep();
  if (refusals > 0) full_ = true;
}

void PasteFilter::End() {
  afterCarriageReturn_ = false;
  full_ = false;
}

}  // namespace qx
