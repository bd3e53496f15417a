#include "app/play.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/game_run.h"
#include "catalogue/batch.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/launch.h"
#include "catalogue/play_words.h"
#include "catalogue/zipped_launch.h"
#include "files/dos_directory.h"
#include "files/folder_listing.h"
#include "files/input_file.h"
#include "system/ascii.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "system/users.h"
#include "wad/addon.h"
#include "wad/addon_mission.h"
#include "wad/level_name.h"
#include "wad/wad_directory.h"

namespace mj {
namespace {

// What Execute names its response file with.
constexpr std::string_view RESPONSE_SUFFIX = ".RSP";

// A launch command is one line; a batch or response file larger than this is not read on.
constexpr std::size_t MOST_READ = 1 << 20;

struct Head {
    std::string bytes;  // the first MOST_READ bytes at most
    bool whole;         // all of the file
};

// A file whose text becomes a command line of this user's belongs to them or to root: another
// user's W.BAT is never run, as git will not work in a repository another user owns.
class ForeignFile {
  public:
    ForeignFile(std::string name, std::uint32_t owner) : name_(std::move(name)), owner_(owner) {}
    std::string message() const {
        return name_ + " is owned by " + describeUser(owner_) +
               ", not by you or root: --play runs only your own batch and response files; " +
               "nothing was run";
    }

  private:
    std::string name_;
    std::uint32_t owner_;
};

// A file of the folder (W.BAT, the W.RSP it names) is opened as a write of it would be: its
// text becomes a command line, so a link the user could not write through is not read. Its
// owner is checked on the descriptor that is read.
Head readHead(const std::string& path, LinkRule rule, const std::string& name) {
    InputFile input(path, rule);
    if (input.owner() != effectiveUser() && input.owner() != 0) {
        throw ForeignFile(name, input.owner());
    }
    std::string bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), MOST_READ + 1)), '\0');
    bytes.resize(input.readAt(0, bytes.data(), bytes.size()));
    const bool whole = bytes.size() <= MOST_READ;
    if (!whole) bytes.resize(MOST_READ);
    return {std::move(bytes), whole};
}

// The add-on files a launch command names: the words after -FILE up to the next option, a
// leading "./" taken off.
std::vector<std::string> addonFilesOf(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    bool inFiles = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        if (word.rfind('-', 0) == 0) {
            inFiles = equalIgnoringAsciiCase(word, FILE_OPTION);
            continue;
        }
        if (!inFiles) continue;
        if (word.substr(0, 2) == "./") word.remove_prefix(2);
        files.emplace_back(word);
    }
    return files;
}

// Whether a file, or a zipped add-on, is a DOOM II add-on by its lump directory; not when it
// cannot be read.
bool isDoom2Addon(const std::string& name, ZippedAddons& zipped) {
    try {
        if (zipped.addon(name)) return doom2MapOf(WadDirectory(zipped.image(name))).has_value();
        InputFile file(name);
        return doom2MapOf(WadDirectory(file)).has_value();
    } catch (const SystemError&) {
        return false;
    }
}

// Whether the text holds the end of its line 2, so that the launch command is not cut short.
bool holdsLineTwoEnd(std::string_view text) {
    std::size_t first = text.find('\n');
    return first != std::string_view::npos && text.find('\n', first + 1) != std::string_view::npos;
}

}  // namespace

PlayOutcome playBatchFile(const std::string& file, const GameRunner& runGame) {
    PlayOutcome outcome;
    std::string bytes;
    try {
        std::string path = file;
        const bool inFolder = file.find('/') == std::string::npos;
        if (inFolder) {
            if (std::optional<std::string> found = resolveDosName(file)) path = *found;
        }
        Head head = readHead(path, inFolder ? LinkRule::UsersOwn : LinkRule::Follow, file);
        if (!head.whole && !holdsLineTwoEnd(head.bytes)) {
            return {2, file + ": line 2 does not end within the first MiB; nothing was run"};
        }
        bytes = std::move(head.bytes);
    } catch (const SystemError& error) {
        return {2, std::string(error.errorName()) + ": " + file};
    } catch (const ForeignFile& foreign) {
        return {2, foreign.message()};
    }

    // The add-ons as the listing names them, as the random run finds their files.
    std::optional<FolderListing> listing;
    std::optional<AddonListing> listed;
    ZippedAddons zipped;
    try {
        listing.emplace(FolderListing::read());
        listed = listAddons(*listing);
        // And the add-ons inside the folder's archives, which W.BAT names by their short
        // names; they are played from copies in the user's cache.
        if (!listing->zipEntries().empty()) zipped = ZippedAddons::list(*listing, ZipCache::open());
        for (const Addon& addon : zipped.addons()) listed->addons.add(addon);
    } catch (const SystemError&) {
        // An unlistable directory: the names are looked up one by one below.
    }
    auto isAddon = [&](std::string_view name) {
        if (listed) {
            return listed->addons.holdsRealName(name) || listed->gameFiles.holdsRealName(name);
        }
        // Without the listing, a name of the form it offers: NAME.WAD, NAME a DOS name.
        return Addon::isDosFileName(name);
    };
    // The file the listing gives a DOS name as its own.
    auto listedFile = [&](std::string_view dosName) -> const Addon* {
        if (!listed) return nullptr;
        if (const Addon* addon = listed->addons.withOwnDosName(dosName)) return addon;
        return listed->gameFiles.withOwnDosName(dosName);
    };
    // A short name (NAME~1.WAD) stands for the file whose real name its record keeps. The
    // catalogue is read only when W.BAT names one, and only read: no lock, nothing written.
    // The catalogue is held to the rule W.BAT is: its names choose the files the game opens.
    std::optional<std::unordered_map<std::string, std::string>> shortNames;
    bool noCatalogue = false;
    std::string unreadCatalogue;                    // why a catalogue that is there was not read
    std::optional<std::uint32_t> foreignCatalogue;  // its owner, when not the user or root
    std::unordered_set<std::string> ambiguous;      // held by records of different files
    std::optional<CatalogueRecords> heldRecords;    // the catalogue, once read by that rule
    auto shortNamesOfCatalogue = [&]() -> const std::unordered_map<std::string, std::string>& {
        if (!shortNames) {
            shortNames.emplace();
            try {
                CatalogueStamp stamp;
                const CatalogueRecords records = loadCatalogue(&stamp);
                if (stamp.owner != effectiveUser() && stamp.owner != 0) {
                    foreignCatalogue = stamp.owner;
                    return *shortNames;
                }
                heldRecords = records;
                for (const Record& record : records) {
                    if (auto real = record.realFileName()) {
                        auto [known, added] =
                            shortNames->emplace(asciiUpper(record.fileName()), *real);
                        if (!added && known->second != *real) ambiguous.insert(known->first);
                    }
                }
            } catch (const SystemError& error) {
                noCatalogue = true;
                // Another user's file of the name in a sticky folder, for one: say so.
                if (error.error() != DosError::FileNotFound) {
                    unreadCatalogue = std::string(error.errorName()) + ": " + error.file() +
                                      (error.fileState().empty() ? "" : "; " + error.fileState());
                }
            }
        }
        return *shortNames;
    };
    // The patch that travels with an add-on of the listing, by the patch's real name, or by
    // its DOS name: the add-on's DOS name (its own, or the short name its record keeps) with
    // the patch's suffix (NIGHTM~1.DEH beside NIGHTM~1.WAD).
    auto listedPatch = [&](const std::string& name) -> std::optional<std::string> {
        if (!listed) return std::nullopt;
        for (const Addon& addon : listed->addons) {
            for (const AddonFile& patch : addon.patches()) {
                if (patch.realName == name) return patch.realName;
            }
        }
        const std::string upperName = asciiUpper(name);
        const std::size_t dot = upperName.rfind('.');
        const std::string wadName = upperName.substr(0, dot) + std::string(WAD_SUFFIX);
        const Addon* addon = listedFile(wadName);
        if (addon == nullptr && wadName.find('~') != std::string::npos) {
            const auto& names = shortNamesOfCatalogue();
            if (auto found = names.find(wadName); found != names.end()) {
                addon = listed->addons.withRealName(found->second);
            }
        }
        if (addon == nullptr) return std::nullopt;
        for (const AddonFile& patch : addon->patches()) {
            if (equalIgnoringAsciiCase(patch.realName.substr(patch.realName.rfind('.')),
                                       upperName.substr(dot))) {
                return patch.realName;
            }
        }
        return std::nullopt;
    };
    auto isPatch = [&](std::string_view name) {
        if (!listed) return Addon::isPatchName(name) && name.find('/') == std::string_view::npos;
        for (const Addon& addon : listed->addons) {
            for (const AddonFile& patch : addon.patches()) {
                if (patch.realName == name) return true;
            }
        }
        return false;
    };
    std::string nameError;
    auto realName = [&](const std::string& dosName) {
        if (Addon::isPatchName(dosName)) {
            if (std::optional<std::string> patch = listedPatch(dosName)) return *patch;
            return resolveDosName(dosName).value_or(dosName);
        }
        const std::string upperName = asciiUpper(dosName);
        if (upperName.find('~') != std::string::npos) {
            const auto& names = shortNamesOfCatalogue();
            auto found = names.find(upperName);
            if (found != names.end() && ambiguous.count(upperName) == 0) return found->second;
            if (foreignCatalogue && nameError.empty()) {
                nameError = std::string(CATALOGUE_FILE) + " is owned by " +
                            describeUser(*foreignCatalogue) +
                            ", not by you or root: --play reads the real names of short names "
                            "only from your own catalogue; nothing was run";
            } else if (found != names.end() && nameError.empty()) {
                nameError = file + ": " + dosName +
                            " is a short name that two records of the catalogue give to different "
                            "files; nothing was run";
            }
        }
        if (const Addon* addon = listedFile(upperName)) return addon->realName();
        if (upperName.find('~') != std::string::npos && nameError.empty() &&
            !unreadCatalogue.empty()) {
            nameError = file + ": " + dosName +
                        " is a short name, and the catalogue was not read (" + unreadCatalogue +
                        "); nothing was run";
        }
        if (upperName.find('~') != std::string::npos && nameError.empty()) {
            nameError = file + ": " + dosName +
                        (noCatalogue ? " is a short name, and there is no catalogue (" +
                                           std::string(CATALOGUE_FILE) + ") to read it from"
                                     : " is a short name that the catalogue does not hold "
                                       "(Mapjumper saves the short names it gives when you "
                                       "quit it)") +
                        "; nothing was run";
        }
        return resolveDosName(dosName).value_or(dosName);
    };
    std::string responseError;
    auto readResponse = [&](const std::string& dosName) -> std::optional<std::string> {
        // A response file of the folder, as W.BAT is: never a path to a file elsewhere, whose
        // words (/etc/shadow's, read as root) would be shown to everyone as the game's.
        if (dosName.find('/') != std::string::npos) {
            responseError = file + ": the response file " + dosName +
                            " named on line 2 is not in this folder; nothing was run";
            return std::nullopt;
        }
        // Nor the catalogue, an add-on or another file of the folder: Execute writes a .RSP.
        if (dosName.size() <= RESPONSE_SUFFIX.size() ||
            !endsWithIgnoringAsciiCase(dosName, RESPONSE_SUFFIX)) {
            responseError = file + ": the response file " + dosName +
                            " named on line 2 is not a .RSP file; nothing was run";
            return std::nullopt;
        }
        std::optional<std::string> path = resolveDosName(dosName);
        if (!path) return std::nullopt;
        try {
            Head head = readHead(*path, LinkRule::UsersOwn, dosName);
            if (head.whole) return std::move(head.bytes);
            // Its words cut short would be another command.
            responseError = dosName + " is larger than a MiB; nothing was run";
            return std::nullopt;
        } catch (const SystemError& error) {
            responseError = std::string(error.errorName()) + ": " + dosName;
            return std::nullopt;
        } catch (const ForeignFile& foreign) {
            responseError = foreign.message();
            return std::nullopt;
        }
    };
    BatchCommand command = readBatchCommand(bytes, readResponse, realName);
    if (!responseError.empty()) return {2, responseError};
    if (!nameError.empty()) return {2, nameError};
    if (!command.problem.empty()) return {2, file + ": " + command.problem + "; nothing was run"};
    if (std::optional<std::string> refused = refusedPlayWord(command.arguments, isAddon, isPatch)) {
        return {2, file + ": " + *refused + "; nothing was run"};
    }

    // DOOM II add-ons are played in their mission: the one their record keeps, else the one
    // their text file and maps say. Add-ons of two missions are not played together.
    std::string_view missionWord;
    if (gameOfProgram(command.arguments.front()) == Game::Doom2) {
        std::vector<Mission> missions;
        // The record of a file: the one keeping its real name, else the one of its DOS name.
        auto recordOf = [&](const std::string& name) -> const Record* {
            shortNamesOfCatalogue();
            if (!heldRecords) return nullptr;
            for (const Record& record : *heldRecords) {
                if (record.isFree()) continue;
                const std::optional<std::string> real = record.realFileName();
                if (real ? *real == name : record.fileName() == asciiUpper(name)) return &record;
            }
            return nullptr;
        };
        auto textFileOf = [&](const std::string& name) {
            if (!listing) return std::string();
            std::vector<std::size_t> found =
                listing->matchesIgnoringCase(std::string(Addon::baseOf(name)) + ".txt");
            return found.empty() ? std::string() : listing->entries()[found.front()].name;
        };
        for (const std::string& name : addonFilesOf(command.arguments)) {
            const Record* record = recordOf(name);
            if (record ? record->level().game() != Game::Doom2 : !isDoom2Addon(name, zipped))
                continue;
            std::optional<Mission> mission = record ? record->mission() : std::nullopt;
            if (!mission) {
                const Addon* inArchive = zipped.addon(name);
                std::optional<AddonText> text;
                if (inArchive) {
                    if (std::string member = zipped.textOf(name); !member.empty())
                        text = parseAddonText(member);
                } else if (std::string beside = textFileOf(name); !beside.empty()) {
                    text = readAddonText(beside);
                }
                mission = doom2MissionOfAddon(inArchive ? *inArchive : Addon(name), text, zipped);
            }
            if (std::find(missions.begin(), missions.end(), *mission) == missions.end())
                missions.push_back(*mission);
        }
        std::sort(missions.begin(), missions.end());  // in the game table's order
        if (missions.size() > 1) {
            return {2, file + ": names add-ons of " + missionList(missions) +
                           ", which cannot be played together; nothing was run"};
        }
        if (!missions.empty()) missionWord = missionRow(missions.front()).missionWord;
    }

    std::vector<std::string> arguments;
    try {
        arguments = withUnpackedCopies(command.arguments, zipped);
    } catch (const SystemError& error) {
        return {2, std::string(error.errorName()) + ": " + escapeControls(error.file()) +
                       (error.detail().empty() ? "" : ": " + escapeControls(error.detail())) +
                       "; nothing was run"};
    }
    GameRun run = runGameOnce(runGame, arguments, missionWord);
    if (run.refusedFile) {
        return {2, std::string(run.refusedFile->errorName()) + ": " +
                       escapeControls(run.refusedFile->file()) + "; nothing was run"};
    }
    if (run.notStarted) {
        return {126, std::string(run.notStarted->errorName()) + ": " + run.notStarted->file()};
    }
    if (run.notFound()) return {127, gameNotFound(command.arguments.front())};
    outcome.exitStatus = run.end.endSignal != 0 ? 128 + run.end.endSignal : run.end.exitStatus;
    outcome.message = run.failure;
    return outcome;
}

}  // namespace mj
