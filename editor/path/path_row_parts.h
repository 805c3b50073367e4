// Pieces the path rows and the ribbon rows share: the row's path, the rectangle a row returns, and
// the recording drag and checkbox most of their scalar rows are.
#pragma once

#include <cstdint>

#include "editor/shell/editor.h"
#include "editor/properties/property_tables.h"
#include "editor/properties/row_pieces.h"

namespace gmr_editor::path_rows {

inline constexpr float kRowWidth = 150.0f;

// A drag that records its data key once it is let go after an edit.
struct RecordingDragDesc {
    const char *label; // "##search" is appended in the search results
    const char *key;
    float speed, minimum, maximum;
    const char *format;
    int32_t preview_mode;
    uint32_t tooltip;
};

// A checkbox on one bit of a flags word that records its data key when clicked.
struct RecordingCheckboxDesc {
    const char *label;
    const char *key;
    uint32_t flag;
    int32_t preview_mode;
    uint32_t tooltip;
};

// The path a row or predicate works on: the one `reserved` points at, else the item's first.
gmr_emitter_path *RowPath(gmr_effect_descriptor *item, uint64_t reserved);
// The drag with its tooltip; the rectangle is the drag's.
PropertyRect RecordingDrag(Editor *editor, const PropertyRow *row, gmr_effect_descriptor *item,
                           const RecordingDragDesc &desc, float *value);
// The checkbox without its tooltip (some rows put something between); `recorded` receives whether
// the click was recorded.
PropertyRect RecordingCheckbox(Editor *editor, const PropertyRow *row, gmr_effect_descriptor *item,
                               const RecordingCheckboxDesc &desc, uint32_t *flags, bool *recorded);

} // namespace gmr_editor::path_rows
