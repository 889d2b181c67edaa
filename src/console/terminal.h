// What the console needs from the host: a display that shows the screen model and a source
// of keys. The terminal backend and the batch (redirected) forms implement it.
#pragma once

#include "console/keyboard.h"
#include "console/screen.h"

namespace qx {

// A host display and keyboard.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the model as it stands (cells, cursor, bells asked for); cheap when nothing changed.
  virtual void Present(Screen& screen) = 0;
  // Moves keys that have arrived into the queue. With wait, blocks until at least one key
  // has arrived. Returns false when no key will ever come again (the end of the input).
  virtual bool ReadKeys(KeyQueue& queue, bool wait) = 0;
  // Whether keys come from a UTF-8 terminal, a character of several bytes as its first byte
  // and continuations, so that a line input edits characters rather than bytes.
  virtual bool TypesUtf8() const { return false; }
};

}  // namespace qx
