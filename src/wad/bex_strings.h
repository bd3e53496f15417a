// The [STRINGS] section of a BEX patch (a DEHACKED lump, or a .deh or .bex file): the level
// names it gives the automap, HUSTR_E1M1 for DOOM's missions and HUSTR_7, THUSTR_7, PHUSTR_7
// for DOOM II's map 7 (of DOOM II, TNT and Plutonia).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "wad/level.h"

namespace mj {

class BexLevelNames {
  public:
    // Reads the `KEY = text` lines of every [STRINGS] section of a patch as the engines do: a
    // section starts at a line that begins "[STRINGS]" in any case and ends at an empty line;
    // lines that begin with "#" are skipped, and so are lines without "=" or without a text.
    // The key is compared in any case, without the blanks around it; the text is what follows
    // "=" without the blanks around it, a text that ends in "\" goes on with the next line
    // (its leading blanks left out), and "\n" in it is a line break. A later line of a key
    // replaces an earlier one. Text that is no patch holds no names.
    static BexLevelNames read(std::string_view text);

    // The name a patch gives `level`: HUSTR_ExMy for an episode's mission; HUSTR_n for map n,
    // else THUSTR_n or PHUSTR_n (an add-on made for TNT or Plutonia names its maps so).
    std::optional<std::string> nameOf(const Level& level) const;

    // The names `later` gives, over those of this patch: of two patches, the later one loaded
    // wins.
    void takeOver(const BexLevelNames& later);

    bool empty() const { return names_.empty(); }

  private:
    std::map<std::string, std::string> names_;  // the key in upper case -> its text
};

}  // namespace mj
