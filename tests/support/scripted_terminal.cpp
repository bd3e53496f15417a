/*
 * Plays a terminal from a queue of keys and records the frames, suspensions and pause lines it is
 * given. Keys leave the queue in the order they were typed.
 */
#include "scripted_terminal.h"

namespace mj {

void ScriptedTerminal::typeText(const std::string& text) {
    for (char c : text) keys_.push_back(Key(1, c));
}

void ScriptedTerminal::show(const ScreenGrid& cells) {
    lastFrame_ = cells;
    frames_.push_back(cells);
    ++framesShown_;
}

Key ScriptedTerminal::readKey(bool wait) {
    if (keys_.empty()) {
        // A set end_ comes before the wait check, so it is thrown even to a caller that only
        // polls.
        if (end_) throw *end_;
        if (wait) throw ScriptExhausted();
        return Key{};
    }
    Key key = keys_.front();
    keys_.pop_front();
    return key;
}

void ScriptedTerminal::suspend(const ScreenGrid& cells, int, int) {
    lastFrame_ = cells;
    suspended_ = true;
    ++suspensions_;
}

void ScriptedTerminal::resume() {
    suspended_ = false;
}

void ScriptedTerminal::pauseWhileSuspended(std::string_view line) {
    pauseLines_.emplace_back(line);
    readKey(true);
}

}  // namespace mj
