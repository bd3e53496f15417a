#include "catalogue/record.h"

namespace mj {

std::string recordField(const std::string& record, std::size_t first, std::size_t width) {
    std::string field = first <= record.size() ? record.substr(first - 1, width) : std::string();
    field.resize(width, ' ');
    return field;
}

std::string recordNoteLine(const std::string& record, int line) {
    return recordField(record, 1 + TAG_WIDTH + NAME_WIDTH + NOTE_WIDTH * (line - 1), NOTE_WIDTH);
}

void storeNoteBlanksAsFiller(std::string& record) {
    const std::size_t first = TAG_WIDTH + NAME_WIDTH;
    for (std::size_t i = first; i < first + NOTE_LINES * NOTE_WIDTH && i < record.size(); ++i) {
        if (record[i] == ' ') record[i] = FILLER;
    }
}

bool isFree(const std::string& record) {
    return recordTag(record) == std::string(TAG_WIDTH, FILLER);
}

bool startsWithFiller(const std::string& record) {
    return recordColumn(record, 1) == FILLER;
}

std::string addonName(const std::string& record) {
    std::string name = recordName(record);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::string addonFileName(const std::string& record) {
    return addonName(record) + ".WAD";
}

std::string paddedName(std::string_view name) {
    std::string padded(name.substr(0, NAME_WIDTH));
    padded.resize(NAME_WIDTH, ' ');
    return padded;
}

std::string newRecord(std::string_view tag, std::string_view name) {
    std::string record = FREE_RECORD;
    record.replace(TAG_WIDTH, NAME_WIDTH, paddedName(name));
    record.replace(0, TAG_WIDTH, tag.substr(0, TAG_WIDTH));
    return record;
}

}  // namespace mj
