#include "catalogue/batch.h"

#include <string_view>

namespace mj {
namespace {

constexpr std::string_view PROGRAM = "DOOM";
constexpr std::string_view LINE_END = "\r\n";

// DOOM reads a response file word by word, and only bytes '!' to 'z' belong to a word.
bool isResponseWordByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= '!' && byte <= 'z';
}

}  // namespace

BatchFiles buildBatchFiles(const LaunchCommand& command) {
    const std::string& line = command.text();
    BatchFiles files;
    std::string_view tail = std::string_view(line).substr(PROGRAM.size());
    if (tail.size() <= DOS_TAIL_LIMIT) {
        files.batch = "@ECHO OFF" + std::string(LINE_END) + line + std::string(LINE_END);
        return files;
    }
    for (const std::string& word : command.arguments()) {
        for (char c : word) {
            if (!isResponseWordByte(c)) {
                files.uncarriable = word;
                return files;
            }
        }
    }
    std::string words = line.substr(PROGRAM.size());
    while (!words.empty() && words.front() == ' ') words.erase(0, 1);
    files.batch = "@ECHO OFF" + std::string(LINE_END) + std::string(PROGRAM) + " @" +
                  RESPONSE_FILE + std::string(LINE_END);
    files.responseFile = words + std::string(LINE_END);
    return files;
}

}  // namespace mj
