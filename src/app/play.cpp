#include "app/play.h"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "app/game_run.h"
#include "catalogue/batch.h"
#include "catalogue/catalogue_file.h"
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

// Whether the text holds the end of its line 2, so that the launch command is not cut short.
bool holdsLineTwoEnd(std::string_view text) {
    std::size_t first = text.find('\n');
    return first != std::string_view::npos && text.find('\n', first + 1) != std::string_view::npos;
}

}  // namespace

PlayOutcome playBatchFile(const std::string& file,
                          const std::function<GameEnd(const std::vector<std::string>&)>& runGame) {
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
    std::optional<AddonListing> listed;
    ZippedAddons zipped;
    try {
        const FolderListing listing = FolderListing::read();
        listed = listAddons(listing);
        // And the add-ons inside the folder's archives, which W.BAT names by their short
        // names; they are played from copies in the user's cache.
        zipped = ZippedAddons::list(listing, ZipCache::open());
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
    std::optional<std::unordered_map<std::string, std::string>> shortNames;
    bool noCatalogue = false;
    auto shortNamesOfCatalogue = [&]() -> const std::unordered_map<std::string, std::string>& {
        if (!shortNames) {
            shortNames.emplace();
            try {
                for (const Record& record : loadCatalogue()) {
                    if (auto real = record.realFileName()) {
                        shortNames->emplace(asciiUpper(record.fileName()), *real);
                    }
                }
            } catch (const SystemError&) {
                noCatalogue = true;
            }
        }
        return *shortNames;
    };
    std::string nameError;
    auto realName = [&](const std::string& dosName) {
        const std::string upperName = asciiUpper(dosName);
        if (upperName.find('~') != std::string::npos) {
            const auto& names = shortNamesOfCatalogue();
            auto found = names.find(upperName);
            if (found != names.end()) return found->second;
        }
        if (const Addon* addon = listedFile(upperName)) return addon->realName();
        if (upperName.find('~') != std::string::npos && nameError.empty()) {
            nameError = file + ": " + dosName +
                        (noCatalogue ? " is a short name, and there is no catalogue (" +
                                           std::string(CATALOGUE_FILE) + ") to read it from"
                                     : " is a short name that the catalogue does not hold") +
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
    if (std::optional<std::string> refused = refusedPlayWord(command.arguments, isAddon)) {
        return {2, file + ": " + *refused + "; nothing was run"};
    }

    std::vector<std::string> arguments;
    try {
        arguments = withUnpackedCopies(command.arguments, zipped);
    } catch (const SystemError& error) {
        return {2, std::string(error.errorName()) + ": " + escapeControls(error.file()) +
                       (error.detail().empty() ? "" : ": " + escapeControls(error.detail())) +
                       "; nothing was run"};
    }
    GameRun run = runGameOnce(runGame, arguments);
    if (run.notStarted) {
        return {126, std::string(run.notStarted->errorName()) + ": " + run.notStarted->file()};
    }
    if (run.notFound()) return {127, gameNotFound(command.arguments.front())};
    outcome.exitStatus = run.end.endSignal != 0 ? 128 + run.end.endSignal : run.end.exitStatus;
    outcome.message = run.failure;
    return outcome;
}

}  // namespace mj
