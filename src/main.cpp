// mapjumper: a full-screen front end for DOOM add-on levels, run in the game's directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/list.h"
#include "app/play.h"
#include "app/run.h"
#include "catalogue/catalogue_file.h"
#include "files/dos_directory.h"
#include "files/folder_listing.h"
#include "files/folder_lock.h"
#include "files/write.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "system/users.h"
#include "terminal/curses_terminal.h"

namespace {

constexpr const char* USAGE =
    "Usage: mapjumper [--init | --play [FILE] | --list [--json] | --help | --version]\n";

constexpr const char* HELP =
    "Run it in the folder of your add-on levels (*.wad), such as ~/doom; the IWADs\n"
    "may stay where Debian puts them, in /usr/share/games/doom. It keeps a\n"
    "catalogue of the add-ons in MAPJMP.DAT and writes W.BAT, the command that\n"
    "starts DOOM with the marked add-ons. The game is started as the program DOOM\n"
    "found on PATH, or else as mapjumper-doom, the game command installed beside\n"
    "mapjumper. Add-ons for DOOM II (maps such as MAP07, listed as MP07) are\n"
    "started as DOOM2, or else as mapjumper-doom2.\n"
    "\n"
    "  --init     create an empty catalogue MAPJMP.DAT in the current directory\n"
    "  --play [FILE]\n"
    "             run the launch command E wrote in W.BAT (or FILE), as DOS would\n"
    "  --list     print the catalogue, one add-on a line: slot, tag, short name, real\n"
    "             name, levels and their names, notes, mission, title, separated by\n"
    "             tabs (UTF-8)\n"
    "  --list --json\n"
    "             print the catalogue as JSON\n"
    "  -h, --help show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Keys: arrows move, Space/M mark, U unmark all, N/Enter notes, C change level,\n"
    "W warp, E write W.BAT, R random run, P print, A about, Q/X/Esc/Ctrl-C quit.\n";

constexpr const char* VERSION_NOTE =
    "Copyright (C) 2026 Mapjumper developers.\n"
    "Licence: Expat (MIT). This is free software; there is NO WARRANTY.\n";

// The exit status after writing to standard output: 1, with a message, when the text could not
// all be written (a full disk, a closed pipe).
int statusOfOutput(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    int error = errno;
    std::fprintf(stderr, "mapjumper: cannot write to standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

void reportError(const mj::SystemError& error) {
    if (error.fileState().empty()) {
        std::fprintf(stderr, "mapjumper: %s: %s\n", error.errorName(),
                     mj::escapeControls(error.file()).c_str());
    } else {
        std::fprintf(stderr, "mapjumper: %s: %s; %s\n", error.errorName(),
                     mj::escapeControls(error.file()).c_str(), error.fileState().c_str());
    }
    if (error.error() == mj::DosError::FileNotFound && error.file() == mj::CATALOGUE_FILE) {
        std::fprintf(stderr, "mapjumper: 'mapjumper --init' creates an empty catalogue\n");
    }
}

// A catalogue name that is a symbolic link to nothing: start-up and --init both say so, as
// neither can read or write through it. True when it was reported.
bool reportDanglingCatalogue(const std::string& name) {
    auto target = mj::danglingLinkTarget(name);
    if (!target) return false;
    std::fprintf(stderr,
                 "mapjumper: File not found: %s is a symbolic link to '%s', which does not exist\n",
                 mj::escapeControls(name).c_str(), mj::escapeControls(*target).c_str());
    return true;
}

// One session per game folder: true, having said so, when another one holds it.
bool refusedAsBusy(const mj::FolderLock& lock, const std::string& catalogueName) {
    if (lock.state() != mj::FolderLock::State::Busy) return false;
    std::fprintf(stderr, "mapjumper: %s\n",
                 mj::escapeControls(mj::folderBusyMessage(lock, catalogueName)).c_str());
    return true;
}

// Who holds a lock that was passed by (held by someone who may not write in the folder), or
// nothing when it was not.
std::string passedLockHolder(const mj::FolderLock& lock) {
    if (lock.state() != mj::FolderLock::State::PassedBy) return {};
    return mj::describeHolder(lock.holder());
}

int initCatalogue() {
    // The lock guards the catalogue the session reads and writes, however it is spelled.
    const mj::CatalogueChoice choice = mj::chooseCatalogueHere();
    const std::string name = choice.name.value_or(mj::CATALOGUE_FILE);
    const mj::FolderLock lock = mj::FolderLock::take(".", mj::guardedCatalogueName(choice).c_str());
    if (refusedAsBusy(lock, name)) return 1;
    if (const std::string holder = passedLockHolder(lock); !holder.empty()) {
        std::fprintf(stderr,
                     "mapjumper: the folder's lock is held by %s, who may not write in it; "
                     "passed by\n",
                     mj::escapeControls(holder).c_str());
    }
    if (reportDanglingCatalogue(name)) return 1;
    try {
        if (!mj::createEmptyCatalogue()) {
            // What is there now, which the failed creation found.
            const mj::CatalogueChoice found = mj::chooseCatalogueHere();
            if (!found.name && found.foreignOwner) {
                // Another user's in a sticky folder: not this user's, and not written over.
                std::fprintf(stderr,
                             "mapjumper: %s is %s's, made in a sticky folder where anyone may "
                             "make files; no catalogue was made\n",
                             mj::escapeControls(found.passedBy.front()).c_str(),
                             mj::escapeControls(mj::describeUser(*found.foreignOwner)).c_str());
            } else {
                std::fprintf(stderr, "mapjumper: %s already exists; not overwritten\n",
                             mj::escapeControls(found.name.value_or(mj::CATALOGUE_FILE)).c_str());
            }
            return 1;
        }
    } catch (const mj::SystemError& error) {
        reportError(error);
        return 1;
    }
    std::printf("mapjumper: created an empty %s\n", mj::CATALOGUE_FILE);
    return statusOfOutput(0);
}

int play(const char* file) {
    mj::PlayOutcome outcome = mj::playBatchFile(file, mj::runGame);
    // The message may name a file from the command line or from W.BAT: no raw control bytes.
    if (!outcome.message.empty())
        std::fprintf(stderr, "mapjumper: %s\n", mj::escapeControls(outcome.message).c_str());
    return outcome.exitStatus;
}

// Prints the catalogue of the current directory. It only reads, so it takes no lock and works
// where the folder or the catalogue may not be written, beside a running session. Exit status
// 2 when there is no catalogue, 1 when it cannot be read.
int list(bool json) {
    if (reportDanglingCatalogue(mj::catalogueFileName())) return 2;
    std::vector<mj::ListedAddon> addons;
    try {
        addons = mj::listCatalogue();
    } catch (const mj::SystemError& error) {
        reportError(error);
        return error.error() == mj::DosError::FileNotFound && error.file() == mj::CATALOGUE_FILE
                   ? 2
                   : 1;
    }
    const std::string text = json ? mj::listJson(addons) : mj::listText(addons);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return statusOfOutput(0);
}

int run() {
    // Held until the program ends, across the restarts after random runs. The lock comes
    // before the one read of the folder that the start-up answers its questions from, so that
    // what it lists (journals, temporaries, the catalogue's name) is no other session's work
    // in progress. The catalogue's name matters to the lock only when another process holds
    // it; the folder is read for it then alone.
    const mj::FolderLock lock = mj::FolderLock::take(
        ".", [] { return mj::guardedCatalogueName(mj::chooseCatalogueHere()); });
    if (lock.state() == mj::FolderLock::State::Busy) {
        refusedAsBusy(lock, mj::chooseCatalogueHere().name.value_or(mj::CATALOGUE_FILE));
        return 1;
    }
    // A folder that cannot be listed is reported by the start-up, once the terminal is open.
    std::optional<mj::FolderListing> listing;
    try {
        listing.emplace(mj::FolderListing::read());
    } catch (const mj::SystemError&) {
    }
    const mj::CatalogueChoice choice =
        listing ? mj::chooseCatalogue(*listing) : mj::chooseCatalogueHere();
    if (reportDanglingCatalogue(choice.name.value_or(mj::CATALOGUE_FILE))) return 1;
    try {
        mj::RunOutcome outcome;
        std::string unsavedState;
        {
            mj::CursesTerminal terminal;
            mj::Screen screen(terminal);
            mj::Services services = mj::systemServices();
            bool firstRun = true;
            do {
                outcome = mj::runProgram(screen, services, firstRun, &unsavedState,
                                         passedLockHolder(lock), std::move(listing));
                listing.reset();
                firstRun = false;
            } while (outcome == mj::RunOutcome::Restart);
            // The last picture (a cleared screen, or the no-WAD message) stays on the terminal.
            screen.suspendTerminal();
        }
        if (outcome != mj::RunOutcome::QuitUnsaved) return 0;
        if (unsavedState.empty() || unsavedState == mj::HOLDS_OLD_CONTENT) {
            std::fprintf(stderr, "mapjumper: %s was not saved; it holds the catalogue as it was\n",
                         mj::CATALOGUE_FILE);
        } else {
            std::fprintf(stderr, "mapjumper: %s may not be saved; %s\n", mj::CATALOGUE_FILE,
                         unsavedState.c_str());
        }
    } catch (const mj::SystemError& error) {
        reportError(error);
    } catch (const mj::EndedSession& end) {
        // The terminal has been given back on the way here.
        if (end.note().empty()) return end.exitStatus();
        std::fprintf(stderr, "mapjumper: %s\n", mj::escapeControls(end.note()).c_str());
        // Q on the too-small request is a quit: one that did not save says so, as after Y in
        // the box of a failed save.
        return end.cause() == mj::SessionEnd::Cause::UserQuit ? 1 : end.exitStatus();
    } catch (const mj::SessionEnd& end) {
        // A hang-up, SIGTERM, a vanished terminal, or Q on the too-small request: the
        // terminal has been given back on the way here.
        return end.exitStatus();
    } catch (const mj::TerminalUnavailable& error) {
        std::fprintf(stderr, "mapjumper: cannot use the terminal: %s\n", error.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mapjumper: Out of memory\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mapjumper: Illegal function call: %s\n",
                     mj::escapeControls(error.what()).c_str());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return run();
    std::string_view option = argv[1];
    // The first argument that is not understood: an unknown one, or one after a known one.
    const char* unknown = argv[1];
    const char* why = "unknown argument";
    if (option == "--list") {
        if (argc == 2) return list(false);
        if (argc == 3 && std::string_view(argv[2]) == "--json") return list(true);
        const bool json = std::string_view(argv[2]) == "--json";
        unknown = json ? argv[3] : argv[2];
        why = json ? "extra argument" : "unknown argument";
    } else if (option == "--play") {
        if (argc <= 3) return play(argc == 3 ? argv[2] : "W.BAT");
        unknown = argv[3];
        why = "extra argument";
    } else if (option == "--help" || option == "-h" || option == "--version" ||
               option == "--init") {
        if (argc == 2) {
            if (option == "--init") return initCatalogue();
            if (option == "--version") {
                std::printf("mapjumper %s\n%s", MAPJUMPER_VERSION, VERSION_NOTE);
            } else {
                std::fputs(USAGE, stdout);
                std::fputs("\n", stdout);
                std::fputs(HELP, stdout);
            }
            return statusOfOutput(0);
        }
        unknown = argv[2];
        why = "extra argument";
    }
    std::fprintf(stderr, "mapjumper: %s '%s'\n%sTry 'mapjumper --help' for more information.\n",
                 why, mj::escapeControls(unknown).c_str(), USAGE);
    return 2;
}
