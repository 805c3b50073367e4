// What the history recording offers beyond the Editor's own methods: one entry for an edit that
// changed several keys at once.
#pragma once

#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

struct Editor;

// Several keys of one edit of `item` in one entry of its effect's history (`key_count` keys from
// `keys`), described by `label` and the value text the caller formatted. Nothing for a null item.
void RecordValueChangeEntry(Editor &editor, gmr_effect_descriptor *item, const char *const *keys, uint32_t key_count,
                            const char *label, const char *value_text);

} // namespace gmr_editor
