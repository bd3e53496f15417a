/*
 * Builds the add-on listing from the catalogue, then writes it out as tab-separated text or as
 * JSON. listCatalogue loads the records first and then tries the folder, its add-ons and its zip
 * archives, each held as an optional that later steps test before use. A folder that cannot be
 * read therefore costs columns such as the title, while a catalogue that cannot be read ends the
 * whole listing. listText and listJson touch no files: they work only from the entries they are
 * given.
 */
#include "app/list.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "files/dos_directory.h"
#include "files/folder_listing.h"
#include "files/zip_cache.h"
#include "system/cp437.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "wad/addon.h"
#include "wad/addon_mission.h"
#include "wad/addon_text.h"
#include "wad/map_names.h"
#include "wad/zipped_addons.h"

namespace mj {
namespace {

// Takes off the space character alone, so tabs stay; a text of nothing but spaces ends up empty.
std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The levels the add-on's lump directory names, with their names, those of the patches that
// travel with it (`listed`, the folder's add-on of that file, when there is one) over its own
// lumps' as the game loads them; none when the file is not there or cannot be read (the
// listing goes on).
std::vector<ListedLevel> levelsOf(const std::string& fileName, Game game, const Addon* listed) {
    std::vector<ListedLevel> levels;
    try {
        std::vector<NamedLevel> named;
        if (listed) {
            // Works on a copy because setGame changes the add-on, and the folder's listing it
            // comes from is shared by every record.
            Addon addon = *listed;
            addon.setGame(game);
            named = namedLevelsOf(addon);
        } else {
            named = namedLevelsOf(fileName, game);
        }
        for (const NamedLevel& level : named) {
            levels.push_back({level.level.markerName(), level.name});
        }
    } catch (const SystemError&) {
        // Drops what was gathered before the error, so a caller gets all of the levels or none.
        levels.clear();
    }
    return levels;
}

}  // namespace

std::vector<ListedAddon> listCatalogue() {
    // Stands outside any try block, so a failed load reaches the caller instead of giving an empty
    // list.
    const CatalogueRecords records = loadCatalogue();
    // The folder's names, for each add-on's text file; none when it cannot be listed.
    std::optional<FolderListing> listing;
    try {
        listing.emplace(FolderListing::read());
    } catch (const SystemError&) {
    }
    // The folder's add-ons with the patches beside them.
    std::optional<AddonListing> addonListing;
    if (listing) addonListing.emplace(listAddons(*listing));
    // The add-ons in its zip archives, for their text files; the cache is used where it is
    // there, never made.
    std::optional<ZippedAddons> zipped;
    // addonListing is set only when listing is, which is why listing can be dereferenced here
    // without a test of its own.
    if (addonListing && !listing->zipEntries().empty()) {
        zipped.emplace(ZippedAddons::list(*listing, ZipCache::open(false)));
    }
    auto inArchive = [&](const std::string& realName) {
        return zipped && zipped->addon(realName) != nullptr;
    };
    auto textOf = [&](const std::string& realName) -> std::optional<AddonText> {
        if (Addon::isArchiveMember(realName)) {
            // Its text is the archive's member beside it, never a file of the folder.
            if (!inArchive(realName)) return std::nullopt;
            const std::string bytes = zipped->textOf(realName);
            if (bytes.empty()) return std::nullopt;
            return parseAddonText(bytes);
        }
        if (!listing) return std::nullopt;
        // Ignoring case, NAME.TXT and name.txt can both match on a case-sensitive file system; the
        // first in the listing's order is taken.
        const std::vector<std::size_t> found =
            listing->matchesIgnoringCase(std::string(Addon::baseOf(realName)) + ".txt");
        if (found.empty()) return std::nullopt;
        return readAddonText(listing->entries()[found.front()].name);
    };
    std::vector<ListedAddon> addons;
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        const Record& record = records[slot];
        // Free slots leave gaps in the slot numbers: with only records 0 and 2 in use, the result
        // holds slots 1 and 3.
        if (record.isFree()) continue;
        ListedAddon addon;
        addon.slot = static_cast<int>(slot) + 1;
        addon.tag = cp437ToUtf8(record.tag());
        addon.shortName = cp437ToUtf8(record.addonName());
        // The name the record keeps comes first, then what the folder resolves its DOS name to,
        // then the DOS name itself. It is not converted to UTF-8, since the lookups below need the
        // name's own bytes.
        addon.realName = record.realFileName().value_or(
            resolveDosName(record.fileName()).value_or(record.fileName()));
        // Points into addonListing, which stays unchanged for the whole loop; null sends levelsOf
        // to the file by name.
        const Addon* listed =
            addonListing ? addonListing->addons.withRealName(addon.realName) : nullptr;
        addon.levels = levelsOf(addon.realName, record.level().game(), listed);
        std::string notes;
        // The lines are joined with nothing between them, so blanks at the end of one line still
        // separate it from the next; only the end of the whole text is trimmed.
        for (const std::string& line : record.noteLines()) notes += line;
        addon.notes = withoutTrailingBlanks(cp437ToUtf8(notes));
        const std::optional<AddonText> text = textOf(addon.realName);
        // An empty title counts as none, so it becomes null in the JSON.
        if (text && !text->title.empty()) {
            // Its control bytes stay bytes, for the listing to escape as it escapes every field.
            std::string title;
            for (char c : text->title) {
                const auto byte = static_cast<unsigned char>(c);
                // Byte 0x81 becomes a two-byte u with diaeresis, while a tab (0x09) stays one byte
                // that listText later writes as an escape.
                title += byte < 0x20 || byte == 0x7F ? std::string(1, c)
                                                     : cp437ToUtf8(std::string_view(&c, 1));
            }
            addon.title = std::move(title);
        }
        Mission mission = gameRow(record.level().game()).mission;
        // Only this game has several missions to choose from here; for others the game table's
        // mission stands. The record's own mission wins over the one found from the file and its
        // text.
        if (record.level().game() == Game::Doom2) {
            const std::string& file = addon.realName;
            mission = record.mission().value_or(doom2MissionOfFile(
                [&] {
                    if (!Addon::isArchiveMember(file)) return file;
                    // Without this test a member whose archive is gone would reach zipped while it
                    // may be empty.
                    if (!inArchive(file)) throw SystemError(DosError::FileNotFound, file);
                    return zipped->unpack(file);
                },
                text));
        }
        addon.mission = std::string(missionRow(mission).shortName);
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
        // The order here is the column order. A missing title still gives an empty field, so each
        // line has eight fields and seven tabs.
        const std::string fields[] = {std::to_string(addon.slot),
                                      addon.tag,
                                      addon.shortName,
                                      addon.realName,
                                      levels,
                                      addon.notes,
                                      addon.mission,
                                      addon.title.value_or("")};
        bool first = true;
        for (const std::string& field : fields) {
            if (!first) out += '\t';
            first = false;
            // Escaping field by field, before joining, keeps the separating tabs real and turns a
            // tab inside a field into an escape.
            out += escapeControls(field);
        }
        out += '\n';
    }
    return out;
}

std::string listJson(const std::vector<ListedAddon>& addons) {
    // Made an array explicitly, so an empty catalogue gives [] and not null; ordered_json keeps
    // the keys in the order written below.
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const ListedAddon& addon : addons) {
        nlohmann::ordered_json levels = nlohmann::ordered_json::array();
        for (const ListedLevel& level : addon.levels) {
            // Both branches are wrapped in ordered_json because the conditional operator needs one
            // common type for a string and null.
            levels.push_back({{"level", level.marker},
                              {"name", level.name ? nlohmann::ordered_json(*level.name)
                                                  : nlohmann::ordered_json(nullptr)}});
        }
        records.push_back({{"slot", addon.slot},
                           {"tag", addon.tag},
                           {"short_name", addon.shortName},
                           {"real_name", addon.realName},
                           {"levels", std::move(levels)},
                           {"notes", addon.notes},
                           {"mission", addon.mission},
                           {"title", addon.title ? nlohmann::ordered_json(*addon.title)
                                                 : nlohmann::ordered_json(nullptr)}});
    }
    nlohmann::ordered_json all = {{"records", std::move(records)}};
    // The replace handler matters for real names: the default strict one throws on bytes that are
    // not UTF-8.
    return all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace mj
