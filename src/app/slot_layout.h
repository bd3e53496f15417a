// Where a catalogue slot stands on the main screen: four columns of twenty slots, rows 4-23;
// the name at columns 7, 26, 45 and 64, the tag one blank after it, the mark two columns
// left of the name.
#pragma once

namespace mj {

inline constexpr int LIST_TOP_ROW = 4;
inline constexpr int LIST_BOTTOM_ROW = 23;
inline constexpr int SLOTS_PER_COLUMN = 20;
inline constexpr int FIRST_NAME_COLUMN = 7;
inline constexpr int LAST_NAME_COLUMN = 64;
inline constexpr int COLUMN_STEP = 19;
inline constexpr int MARK_OFFSET = 2;  // the mark stands this far left of the name

inline int slotRow(int slot) {
    return LIST_TOP_ROW + (slot - 1) % SLOTS_PER_COLUMN;
}
inline int slotColumn(int slot) {
    return FIRST_NAME_COLUMN + COLUMN_STEP * ((slot - 1) / SLOTS_PER_COLUMN);
}
inline int slotMarkColumn(int slot) {
    return slotColumn(slot) - MARK_OFFSET;
}
// The slot shown at a row and name column.
inline int slotAt(int row, int nameColumn) {
    return (nameColumn - FIRST_NAME_COLUMN) / COLUMN_STEP * SLOTS_PER_COLUMN + row - LIST_TOP_ROW +
           1;
}

}  // namespace mj
