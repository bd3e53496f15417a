#include "catalogue/batch.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "files/dos_directory.h"
#include "files/input_file.h"
#include "files/write.h"
#include "system/ascii.h"
#include "system/system_error.h"
#include "wad/game.h"

namespace mj {
namespace {

constexpr std::string_view LINE_END = "\r\n";

// DOOM reads a response file word by word, and only bytes '!' to 'z' belong to a word.
bool isResponseWordByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= '!' && byte <= 'z';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The words of `text`: the runs of bytes for which `inWord` holds.
template <typename InWord>
std::vector<std::string> splitWords(std::string_view text, InWord inWord) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !inWord(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && inWord(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// Line `number` (from 1) of `text` without its CR LF or LF; nothing when there is none.
std::optional<std::string_view> lineOf(std::string_view text, int number) {
    for (int line = 1;; ++line) {
        if (text.empty()) return {};
        std::size_t end = text.find('\n');
        std::string_view content = text.substr(0, end);
        if (line == number) {
            if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
            return content;
        }
        if (end == std::string_view::npos) return {};
        text.remove_prefix(end + 1);
    }
}

bool hasDosDirectoryPrefix(std::string_view word) {
    return word.size() > 2 && word[0] == '.' && word[1] == '\\';
}

// A file of the current directory as it is now, if it exists: opened as a write of it would
// open it (no link the user may not write through), and read.
struct OldContent {
    FileIdentity file;
    std::string bytes;
};
std::optional<OldContent> existingContent(const std::string& dosName) {
    auto name = resolveDosName(dosName);
    if (!name) return std::nullopt;
    InputFile file(*name, LinkRule::UsersOwn);
    return OldContent{file.identity(), file.readAll()};
}

}  // namespace

BatchCommand readBatchCommand(std::string_view batch, const ReadResponseFile& readResponse,
                              const RealFileName& realName) {
    BatchCommand command;
    std::optional<std::string_view> line = lineOf(batch, 2);
    if (!line) {
        command.problem = "has no second line, the launch command";
        return command;
    }
    // No DOS command line holds a NUL, and one in a word would cut the argument short.
    if (line->find('\0') != std::string_view::npos) {
        command.problem = "line 2 holds a NUL byte";
        return command;
    }
    std::vector<std::string> words = splitWords(*line, [](char c) { return !isBlank(c); });
    std::string program = words.empty() ? std::string() : asciiUpper(words.front());
    if (!gameOfCommandWord(program)) {
        command.problem = "line 2 does not start with " + std::string(gameProgramList());
        return command;
    }
    // DOOM reads one response file: the first word that begins with '@'.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].front() != '@') continue;
        std::string name = words[i].substr(1);
        if (hasDosDirectoryPrefix(name)) name.erase(0, 2);
        std::optional<std::string> content = name.empty() ? std::nullopt : readResponse(name);
        if (!content) {
            command.problem = "the response file " + (name.empty() ? words[i] : name) +
                              " named on line 2 was not found";
            return command;
        }
        std::vector<std::string> inserted = splitWords(*content, isResponseWordByte);
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(i), inserted.begin(),
                     inserted.end());
        break;
    }
    command.arguments.push_back(program);
    bool fileNames = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        if (word.front() == '-') {
            fileNames = equalIgnoringAsciiCase(word, FILE_OPTION) ||
                        equalIgnoringAsciiCase(word, PATCH_OPTION);
            command.arguments.push_back(word);
            continue;
        }
        bool local = hasDosDirectoryPrefix(word);
        if (local) word.erase(0, 2);
        if (fileNames) word = realName(word);
        // DOOM has taken its one response file by now, so a file name that begins with '@'
        // (from the response file, or after it on the line) is a file to DOOM; a port that
        // reads every '@' word as a response file is given it as a path.
        if (fileNames && word.front() == '@') local = true;
        command.arguments.push_back(local ? "./" + word : word);
    }
    return command;
}

BatchFiles buildBatchFiles(const LaunchCommand& command) {
    const std::string& line = command.text();
    BatchFiles files;
    // The program's name as the line holds it: DOS's command tail is all that follows it.
    const std::string program = command.arguments().empty() ? "" : command.arguments().front();
    std::string_view tail = std::string_view(line).substr(program.size());
    if (tail.size() <= DOS_TAIL_LIMIT) {
        files.batch = "@ECHO OFF" + std::string(LINE_END) + line + std::string(LINE_END);
        return files;
    }
    std::string_view words = tail;
    while (!words.empty() && words.front() == ' ') words.remove_prefix(1);
    // Where the first word that W.RSP cannot carry starts. The words are those of the text,
    // separated by blanks (a file name holds none); only file names can hold such bytes, and
    // DOOM takes the words after its response file after the file's own, so the words from
    // the cut on, on line 2, keep their places in the command.
    std::size_t cut = words.size();
    for (std::size_t start = 0; start < words.size() && cut == words.size();) {
        std::size_t end = std::min(words.find(' ', start), words.size());
        std::string_view word = words.substr(start, end - start);
        if (!std::all_of(word.begin(), word.end(), isResponseWordByte)) {
            cut = start;
            files.uncarriable = std::string(word);
        }
        start = end + 1;
    }
    std::string onLine = program + " @" + RESPONSE_FILE;
    if (cut < words.size()) {
        // Without the blank after the last name, which would only take a byte of the tail.
        std::string_view rest = words.substr(cut);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        onLine += " " + std::string(rest);
    }
    if (onLine.size() - program.size() > DOS_TAIL_LIMIT) {
        files.tailNeeded = onLine.size() - program.size();
        return files;
    }
    files.uncarriable.clear();
    files.batch = "@ECHO OFF" + std::string(LINE_END) + onLine + std::string(LINE_END);
    files.responseFile = std::string(words.substr(0, cut)) + std::string(LINE_END);
    return files;
}

void writeBatchFiles(const BatchFiles& files) {
    if (files.responseFile.empty()) {
        writeFileKeepingIdentity(dosNameForWriting(BATCH_FILE), files.batch);
        return;
    }
    std::optional<OldContent> oldResponse = existingContent(RESPONSE_FILE);
    WrittenFile response =
        writeFileKeepingIdentity(dosNameForWriting(RESPONSE_FILE), files.responseFile);
    try {
        writeFileKeepingIdentity(dosNameForWriting(BATCH_FILE), files.batch);
    } catch (const SystemError&) {
        try {
            if (!oldResponse) {
                response.removeName();
            } else if (response.replaced() == oldResponse->file) {
                response.rewrite(oldResponse->bytes);
            }
        } catch (const SystemError&) {
            // The W.BAT failure is the one to report; W.RSP alone starts nothing.
        }
        throw;
    }
}

}  // namespace mj
