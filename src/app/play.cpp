#include "app/play.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

// Why --play runs nothing: its exit status and the line it says on standard error. Every job
// of a play refuses by throwing it; playBatchFile turns it into the outcome.
struct PlayRefused {
    int exitStatus;
    std::string message;
};

constexpr int CANNOT_RUN = 2;
const std::string NOTHING_RUN = "; nothing was run";

PlayRefused cannotRun(std::string message) {
    return PlayRefused{CANNOT_RUN, std::move(message)};
}

// A file of the folder (W.BAT, the W.RSP it names) is opened as a write of it would be: its
// text becomes a command line, so a link the user could not write through is not read. Its
// owner is checked on the descriptor that is read: another user's W.BAT is never run, as git
// will not work in a repository another user owns. `name` names the file in the messages.
Head readHead(const std::string& path, LinkRule rule, const std::string& name) {
    try {
        InputFile input(path, rule);
        if (input.owner() != effectiveUser() && input.owner() != 0) {
            throw cannotRun(name + " is owned by " + describeUser(input.owner()) +
                            ", not by you or root: --play runs only your own batch and " +
                            "response files" + NOTHING_RUN);
        }
        std::string bytes(
            static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), MOST_READ + 1)), '\0');
        bytes.resize(input.readAt(0, bytes.data(), bytes.size()));
        const bool whole = bytes.size() <= MOST_READ;
        if (!whole) bytes.resize(MOST_READ);
        return {std::move(bytes), whole};
    } catch (const SystemError& error) {
        throw cannotRun(std::string(error.errorName()) + ": " + name);
    }
}

// Whether the text holds the end of its line 2, so that the launch command is not cut short.
bool holdsLineTwoEnd(std::string_view text) {
    std::size_t first = text.find('\n');
    return first != std::string_view::npos && text.find('\n', first + 1) != std::string_view::npos;
}

// The bytes of the batch file `file` (a DOS name of the folder, or a path).
std::string readBatch(const std::string& file) {
    std::string path = file;
    const bool inFolder = file.find('/') == std::string::npos;
    if (inFolder) {
        if (std::optional<std::string> found = resolveDosName(file)) path = *found;
    }
    Head head = readHead(path, inFolder ? LinkRule::UsersOwn : LinkRule::Follow, file);
    if (!head.whole && !holdsLineTwoEnd(head.bytes)) {
        throw cannotRun(file + ": line 2 does not end within the first MiB" + NOTHING_RUN);
    }
    return std::move(head.bytes);
}

// The bytes of the response file a launch command of `file` names, as readBatchCommand asks:
// nothing when there is no such file.
std::optional<std::string> readResponse(const std::string& file, const std::string& dosName) {
    // A response file of the folder, as W.BAT is: never a path to a file elsewhere, whose
    // words (/etc/shadow's, read as root) would be shown to everyone as the game's.
    if (dosName.find('/') != std::string::npos) {
        throw cannotRun(file + ": the response file " + dosName +
                        " named on line 2 is not in this folder" + NOTHING_RUN);
    }
    // Nor the catalogue, an add-on or another file of the folder: Execute writes a .RSP.
    if (dosName.size() <= RESPONSE_SUFFIX.size() ||
        !endsWithIgnoringAsciiCase(dosName, RESPONSE_SUFFIX)) {
        throw cannotRun(file + ": the response file " + dosName +
                        " named on line 2 is not a .RSP file" + NOTHING_RUN);
    }
    std::optional<std::string> path = resolveDosName(dosName);
    if (!path) return std::nullopt;
    Head head = readHead(*path, LinkRule::UsersOwn, dosName);
    // Its words cut short would be another command.
    if (!head.whole) throw cannotRun(dosName + " is larger than a MiB" + NOTHING_RUN);
    return std::move(head.bytes);
}

// The add-ons of the folder as the listing names them, as the random run finds their files.
class FolderAddons {
  public:
    FolderAddons() {
        try {
            listing_.emplace(FolderListing::read());
            listed_ = listAddons(*listing_);
            // And the add-ons inside the folder's archives, which W.BAT names by their short
            // names; they are played from copies in the user's cache.
            if (!listing_->zipEntries().empty()) {
                zipped_ = ZippedAddons::list(*listing_, ZipCache::open());
            }
            for (const Addon& addon : zipped_.addons()) listed_->addons.add(addon);
        } catch (const SystemError&) {
            // An unlistable directory: the names are looked up one by one.
        }
    }

    // Whether a file name after -FILE is an add-on of the folder.
    bool isAddon(std::string_view name) const {
        if (listed_) {
            return listed_->addons.holdsRealName(name) || listed_->gameFiles.holdsRealName(name);
        }
        // Without the listing, a name of the form it offers: NAME.WAD, NAME a DOS name.
        return Addon::isDosFileName(name);
    }

    // The file the listing gives a DOS name as its own.
    const Addon* withOwnDosName(std::string_view dosName) const {
        if (!listed_) return nullptr;
        if (const Addon* addon = listed_->addons.withOwnDosName(dosName)) return addon;
        return listed_->gameFiles.withOwnDosName(dosName);
    }

    // Whether a file name after -DEH is a patch that travels with an add-on of the folder.
    bool isPatch(std::string_view name) const {
        if (!listed_) return Addon::isPatchName(name) && name.find('/') == std::string_view::npos;
        for (const Addon& addon : listed_->addons) {
            for (const AddonFile& patch : addon.patches()) {
                if (patch.realName == name) return true;
            }
        }
        return false;
    }

    // Its archives are opened again when a member is read.
    ZippedAddons& zipped() { return zipped_; }

    const std::optional<AddonListing>& listed() const { return listed_; }

    // The text file beside an add-on file (NAME.TXT, in any case); empty when there is none.
    std::string textFileOf(const std::string& name) const {
        if (!listing_) return std::string();
        std::vector<std::size_t> found =
            listing_->matchesIgnoringCase(std::string(Addon::baseOf(name)) + ".txt");
        return found.empty() ? std::string() : listing_->entries()[found.front()].name;
    }

  private:
    std::optional<FolderListing> listing_;
    std::optional<AddonListing> listed_;
    ZippedAddons zipped_;
};

// The real names of the catalogue's short names (NAME~1.WAD), read when W.BAT names one, and
// only read: no lock, nothing written. The catalogue is held to the rule W.BAT is: its names
// choose the files the game opens.
class CatalogueShortNames {
  public:
    struct Found {
        std::string realName;
        bool ambiguous;  // records of different files hold the short name
    };
    // What the catalogue holds for a short name; nothing when it holds none for it.
    std::optional<Found> find(const std::string& upperName) {
        if (!names_) read();
        auto found = names_->find(upperName);
        if (found == names_->end()) return std::nullopt;
        return Found{found->second, ambiguous_.count(upperName) != 0};
    }
    bool noCatalogue() const { return noCatalogue_; }
    // Why a catalogue that is there was not read; empty when it was, or is not there.
    const std::string& unread() const { return unread_; }
    // The owner of a catalogue that is not the user's or root's, whose names are not taken.
    const std::optional<std::uint32_t>& foreignOwner() const { return foreignOwner_; }
    // The catalogue's records, when it was read by that rule.
    const std::optional<CatalogueRecords>& records() {
        if (!names_) read();
        return records_;
    }

  private:
    void read() {
        names_.emplace();
        try {
            CatalogueStamp stamp;
            const CatalogueRecords records = loadCatalogue(&stamp);
            if (stamp.owner != effectiveUser() && stamp.owner != 0) {
                foreignOwner_ = stamp.owner;
                return;
            }
            records_ = records;
            for (const Record& record : records) {
                if (auto real = record.realFileName()) {
                    auto [known, added] = names_->emplace(asciiUpper(record.fileName()), *real);
                    if (!added && known->second != *real) ambiguous_.insert(known->first);
                }
            }
        } catch (const SystemError& error) {
            noCatalogue_ = true;
            // Another user's file of the name in a sticky folder, for one: say so.
            if (error.error() != DosError::FileNotFound) {
                unread_ = std::string(error.errorName()) + ": " + error.file() +
                          (error.fileState().empty() ? "" : "; " + error.fileState());
            }
        }
    }

    std::optional<std::unordered_map<std::string, std::string>> names_;
    std::unordered_set<std::string> ambiguous_;
    bool noCatalogue_ = false;
    std::string unread_;
    std::optional<std::uint32_t> foreignOwner_;
    std::optional<CatalogueRecords> records_;
};

// The patch that travels with an add-on of the listing, by the patch's real name, or by its DOS
// name: the add-on's DOS name (its own, or the short name its record keeps) with the patch's
// suffix (NIGHTM~1.DEH beside NIGHTM~1.WAD).
std::optional<std::string> listedPatch(const std::string& name, const FolderAddons& folder,
                                       CatalogueShortNames& shortNames) {
    const std::optional<AddonListing>& listed = folder.listed();
    if (!listed) return std::nullopt;
    for (const Addon& addon : listed->addons) {
        for (const AddonFile& patch : addon.patches()) {
            if (patch.realName == name) return patch.realName;
        }
    }
    const std::string upperName = asciiUpper(name);
    const std::string wadName = Addon::dosNameOfPatchedAddon(upperName);
    const Addon* addon = folder.withOwnDosName(wadName);
    if (addon == nullptr && wadName.find('~') != std::string::npos) {
        if (auto found = shortNames.find(wadName)) {
            addon = listed->addons.withRealName(found->realName);
        }
    }
    if (addon == nullptr) return std::nullopt;
    if (std::optional<AddonFile> patch = addon->patchLike(upperName)) return patch->realName;
    return std::nullopt;
}

// The file a DOS name among the file words of `file` means, by its real name: a patch's as it
// travels with its add-on; a short name's from the catalogue, else the listing's, else as the
// folder resolves it.
std::string realNameOf(const std::string& file, const std::string& dosName,
                       const FolderAddons& folder, CatalogueShortNames& shortNames) {
    if (Addon::isPatchName(dosName)) {
        if (std::optional<std::string> patch = listedPatch(dosName, folder, shortNames)) {
            return *patch;
        }
        return resolveDosName(dosName).value_or(dosName);
    }
    const std::string upperName = asciiUpper(dosName);
    const bool shortName = upperName.find('~') != std::string::npos;
    if (shortName) {
        std::optional<CatalogueShortNames::Found> found = shortNames.find(upperName);
        if (found && !found->ambiguous) return found->realName;
        if (shortNames.foreignOwner()) {
            throw cannotRun(std::string(CATALOGUE_FILE) + " is owned by " +
                            describeUser(*shortNames.foreignOwner()) +
                            ", not by you or root: --play reads the real names of short names "
                            "only from your own catalogue" +
                            NOTHING_RUN);
        }
        if (found) {
            throw cannotRun(file + ": " + dosName +
                            " is a short name that two records of the catalogue give to "
                            "different files" +
                            NOTHING_RUN);
        }
    }
    if (const Addon* addon = folder.withOwnDosName(upperName)) return addon->realName();
    if (shortName && !shortNames.unread().empty()) {
        throw cannotRun(file + ": " + dosName +
                        " is a short name, and the catalogue was not read (" + shortNames.unread() +
                        ")" + NOTHING_RUN);
    }
    if (shortName) {
        throw cannotRun(file + ": " + dosName +
                        (shortNames.noCatalogue()
                             ? " is a short name, and there is no catalogue (" +
                                   std::string(CATALOGUE_FILE) + ") to read it from"
                             : " is a short name that the catalogue does not hold "
                               "(Mapjumper saves the short names it gives when you quit it)") +
                        NOTHING_RUN);
    }
    return resolveDosName(dosName).value_or(dosName);
}

// The argument vector of the launch command in `bytes` (W.BAT's, `file`), its names real
// names and each word one --play runs.
std::vector<std::string> launchArguments(const std::string& file, std::string_view bytes,
                                         const FolderAddons& folder,
                                         CatalogueShortNames& shortNames) {
    BatchCommand command = readBatchCommand(
        bytes, [&](const std::string& dosName) { return readResponse(file, dosName); },
        [&](const std::string& dosName) { return realNameOf(file, dosName, folder, shortNames); });
    if (!command.problem.empty()) throw cannotRun(file + ": " + command.problem + NOTHING_RUN);
    if (std::optional<std::string> refused = refusedPlayWord(
            command.arguments, [&](std::string_view name) { return folder.isAddon(name); },
            [&](std::string_view name) { return folder.isPatch(name); })) {
        throw cannotRun(file + ": " + *refused + NOTHING_RUN);
    }
    return command.arguments;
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

// The mission a DOOM II launch plays its add-ons in: the one their records keep, else the one
// their text files and maps say, as the game command's word; empty for DOOM, or with no DOOM
// II add-on. Add-ons of two missions are not played together.
std::string_view missionWordOf(const std::string& file, const std::vector<std::string>& launch,
                               FolderAddons& folder, CatalogueShortNames& shortNames) {
    if (gameOfProgram(launch.front()) != Game::Doom2) return {};
    ZippedAddons& zipped = folder.zipped();
    // The record of a file: the one keeping its real name, else the one of its DOS name.
    auto recordOf = [&](const std::string& name) -> const Record* {
        const std::optional<CatalogueRecords>& records = shortNames.records();
        if (!records) return nullptr;
        for (const Record& record : *records) {
            if (record.isFree()) continue;
            const std::optional<std::string> real = record.realFileName();
            if (real ? *real == name : record.fileName() == asciiUpper(name)) return &record;
        }
        return nullptr;
    };
    std::vector<Mission> missions;
    for (const std::string& name : addonFilesOf(launch)) {
        const Record* record = recordOf(name);
        if (record ? record->level().game() != Game::Doom2 : !isDoom2Addon(name, zipped)) continue;
        std::optional<Mission> mission = record ? record->mission() : std::nullopt;
        if (!mission) {
            const Addon* inArchive = zipped.addon(name);
            std::optional<AddonText> text;
            if (inArchive) {
                if (std::string member = zipped.textOf(name); !member.empty())
                    text = parseAddonText(member);
            } else if (std::string beside = folder.textFileOf(name); !beside.empty()) {
                text = readAddonText(beside);
            }
            mission = doom2MissionOfAddon(inArchive ? *inArchive : Addon(name), text, zipped);
        }
        if (std::find(missions.begin(), missions.end(), *mission) == missions.end())
            missions.push_back(*mission);
    }
    std::sort(missions.begin(), missions.end());  // in the game table's order
    if (missions.size() > 1) {
        throw cannotRun(file + ": names add-ons of " + missionList(missions) +
                        ", which cannot be played together" + NOTHING_RUN);
    }
    if (missions.empty()) return {};
    return missionRow(missions.front()).missionWord;
}

// Runs the game on the arguments, zipped members by their checked copies, in the mission
// `missionWord` names, and says how it ended.
PlayOutcome runLaunch(const std::vector<std::string>& launch, std::string_view missionWord,
                      FolderAddons& folder, const GameRunner& runGame) {
    std::vector<std::string> arguments;
    try {
        arguments = withUnpackedCopies(launch, folder.zipped());
    } catch (const SystemError& error) {
        throw cannotRun(std::string(error.errorName()) + ": " + escapeControls(error.file()) +
                        (error.detail().empty() ? "" : ": " + escapeControls(error.detail())) +
                        NOTHING_RUN);
    }
    GameRun run = runGameOnce(runGame, arguments, missionWord);
    if (run.refusedFile) {
        throw cannotRun(std::string(run.refusedFile->errorName()) + ": " +
                        escapeControls(run.refusedFile->file()) + NOTHING_RUN);
    }
    if (run.notStarted) {
        return {126, std::string(run.notStarted->errorName()) + ": " + run.notStarted->file()};
    }
    if (run.notFound()) return {127, gameNotFound(launch.front())};
    PlayOutcome outcome;
    outcome.exitStatus = run.end.endSignal != 0 ? 128 + run.end.endSignal : run.end.exitStatus;
    outcome.message = run.failure;
    return outcome;
}

}  // namespace

PlayOutcome playBatchFile(const std::string& file, const GameRunner& runGame) {
    try {
        const std::string bytes = readBatch(file);
        FolderAddons folder;
        CatalogueShortNames shortNames;
        const std::vector<std::string> launch = launchArguments(file, bytes, folder, shortNames);
        const std::string_view missionWord = missionWordOf(file, launch, folder, shortNames);
        return runLaunch(launch, missionWord, folder, runGame);
    } catch (const PlayRefused& refused) {
        return {refused.exitStatus, refused.message};
    }
}

}  // namespace mj
