// What an add-on's text file says of it. Most published add-ons carry a text file in a
// well-known template (NAME.TXT beside NAME.WAD), with lines such as
//     Title                   : The Sewers
//     Game                    : DOOM2 (TNT)
// Only those two lines are read. The text is the author's word, not the add-on's data: the
// game it names never decides DOOM against DOOM II (the lump directory does), only which of
// DOOM II's missions a DOOM II add-on is made for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wad/game.h"

namespace mj {

struct AddonText {
    // The Title line's value in code page 437 (a UTF-8 text converted, "?" for what the code
    // page lacks), blanks trimmed, a tab as a blank, other control bytes kept as they are, at
    // most TITLE_LIMIT characters. Empty when the text has no Title line or an empty one.
    std::string title;
    // The title as the screen shows it: every control byte written as \xNN.
    std::string shownTitle() const;
    // Every game the Game line names, each once, in the order named. Final DOOM, named without
    // TNT or Plutonia, names both.
    std::vector<Mission> games;

    // The DOOM II mission the text says the add-on is made for: TNT or Plutonia when exactly
    // one of them is named; DOOM II when DOOM II is named and not just one of the two; nothing
    // when the line names none of them (DOOM only, an unknown game, no Game line), or names
    // TNT and Plutonia without DOOM II.
    std::optional<Mission> doom2Mission() const;

    friend bool operator==(const AddonText&, const AddonText&) = default;
};

// How much of a text file is read: the template's lines come in its first few kilobytes.
inline constexpr std::size_t ADDON_TEXT_LIMIT = 64 * 1024;
inline constexpr std::size_t TITLE_LIMIT = 120;

// The Title and Game lines of a text: the first line of each kind whose name, before its
// colon, is "Title" or "Game" (also "Games"), in any case and with any blanks around. Lines
// end at CR LF, LF or CR; a NUL or a DOS end-of-file byte (26) ends the text, so a binary file
// says nothing; only the first ADDON_TEXT_LIMIT bytes count. A text that is valid UTF-8 (a
// byte-order mark is passed over) is read as UTF-8, any other as code page 437.
AddonText parseAddonText(std::string_view bytes);

// The text file of the add-on `path`, read as parseAddonText reads it: its first
// ADDON_TEXT_LIMIT bytes. Nothing when it cannot be opened or read, or is no regular file.
std::optional<AddonText> readAddonText(const std::string& path);

}  // namespace mj
