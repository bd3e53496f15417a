// A terminal for tests: keys come from a script, and every frame shown is kept.
#pragma once

#include <deque>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/terminal.h"

namespace mj {

// Thrown when the program waits for a key after the script has run out.
class ScriptExhausted : public std::runtime_error {
  public:
    ScriptExhausted() : std::runtime_error("the key script has run out") {}
};

class ScriptedTerminal final : public Terminal {
  public:
    ScriptedTerminal() = default;
    explicit ScriptedTerminal(std::initializer_list<Key> keys) : keys_(keys) {}

    void type(const Key& key) { keys_.push_back(key); }
    // Once the keys typed so far have been read, every readKey throws this ending, as the real
    // terminal does after a hang-up, a SIGTERM, a vanished terminal or Q on the too-small
    // request.
    void endSession(const SessionEnd& end) { end_ = end; }
    // Each character of the text as one key.
    void typeText(const std::string& text);

    void show(const ScreenGrid& cells) override;
    Key readKey(bool wait) override;
    void suspend(const ScreenGrid& cells, int cursorRow, int cursorColumn) override;
    void resume() override;
    // Records the line and takes the next key of the script.
    void pauseWhileSuspended(std::string_view line) override;
    // The lines shown while suspended, oldest first.
    const std::vector<std::string>& pauseLines() const { return pauseLines_; }

    const ScreenGrid& lastFrame() const { return lastFrame_; }
    int framesShown() const { return framesShown_; }
    // Every frame shown, oldest first.
    const std::vector<ScreenGrid>& frames() const { return frames_; }
    // The frame shown before the last one: what a box showed while it waited for the key
    // that closed it, when the loop then waited on the main screen.
    const ScreenGrid& frameBeforeLast() const { return frames_.at(frames_.size() - 2); }
    int suspensions() const { return suspensions_; }
    bool suspended() const { return suspended_; }
    std::size_t keysLeft() const { return keys_.size(); }

  private:
    std::deque<Key> keys_;
    std::optional<SessionEnd> end_;
    ScreenGrid lastFrame_{};
    std::vector<ScreenGrid> frames_;
    int framesShown_ = 0;
    int suspensions_ = 0;
    bool suspended_ = false;
    std::vector<std::string> pauseLines_;
};

}  // namespace mj
