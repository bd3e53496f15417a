#include "app/list.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "files/dos_directory.h"
#include "system/cp437.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "wad/map_names.h"

namespace mj {
namespace {

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The levels the add-on's lump directory names, with their names; none when the file is not
// there or cannot be read (the listing goes on).
std::vector<ListedLevel> levelsOf(const std::string& fileName, Game game) {
    std::vector<ListedLevel> levels;
    try {
        for (const NamedLevel& level : namedLevelsOf(fileName, game)) {
            levels.push_back({level.level.markerName(), level.name});
        }
    } catch (const SystemError&) {
        levels.clear();
    }
    return levels;
}

}  // namespace

std::vector<ListedAddon> listCatalogue() {
    const CatalogueRecords records = loadCatalogue();
    std::vector<ListedAddon> addons;
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        const Record& record = records[slot];
        if (record.isFree()) continue;
        ListedAddon addon;
        addon.slot = static_cast<int>(slot) + 1;
        addon.tag = cp437ToUtf8(record.tag());
        addon.shortName = cp437ToUtf8(record.addonName());
        addon.realName = record.realFileName().value_or(
            resolveDosName(record.fileName()).value_or(record.fileName()));
        addon.levels = levelsOf(addon.realName, record.level().game());
        std::string notes;
        for (const std::string& line : record.noteLines()) notes += line;
        addon.notes = withoutTrailingBlanks(cp437ToUtf8(notes));
        addons.push_back(std::move(addon));
    }
    return addons;
}

std::string listText(const std::vector<ListedAddon>& addons) {
    std::string out;
    for (const ListedAddon& addon : addons) {
        std::string levels;
        for (const ListedLevel& level : addon.levels) {
            if (!levels.empty()) levels += "; ";
            levels += level.marker;
            if (level.name) levels += " " + *level.name;
        }
        const std::string fields[] = {std::to_string(addon.slot),
                                      addon.tag,
                                      addon.shortName,
                                      addon.realName,
                                      levels,
                                      addon.notes};
        bool first = true;
        for (const std::string& field : fields) {
            if (!first) out += '\t';
            first = false;
            out += escapeControls(field);
        }
        out += '\n';
    }
    return out;
}

std::string listJson(const std::vector<ListedAddon>& addons) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const ListedAddon& addon : addons) {
        nlohmann::ordered_json levels = nlohmann::ordered_json::array();
        for (const ListedLevel& level : addon.levels) {
            levels.push_back({{"level", level.marker},
                              {"name", level.name ? nlohmann::ordered_json(*level.name)
                                                  : nlohmann::ordered_json(nullptr)}});
        }
        records.push_back({{"slot", addon.slot},
                           {"tag", addon.tag},
                           {"short_name", addon.shortName},
                           {"real_name", addon.realName},
                           {"levels", std::move(levels)},
                           {"notes", addon.notes}});
    }
    nlohmann::ordered_json all = {{"records", std::move(records)}};
    return all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace mj
