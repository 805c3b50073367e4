// The tooltip texts as data: one row per id that has a text, in increasing id order. The editor
// looks texts up by id in the list BuildTooltipTable fills from these rows.
#pragma once

#include <cstdint>
#include <span>

namespace gmr_editor {

struct TooltipText {
    uint32_t id; // below kTooltipCount
    const char *text;
};

std::span<const TooltipText> TooltipTexts();

} // namespace gmr_editor
