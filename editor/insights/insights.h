// The Insights text: markdown written by rules from an item's properties and graphs, explaining
// how an effect, a sub effect, a particle emitter or a ribbon emitter is set up. Every property a
// sentence names is a link whose target is the property's row key, so the markdown link callback
// opens that row in the Properties window.
//
// The generator reads the item and its library only, never the editor's state, so it can be
// driven without a window.
#pragma once

#include "glimmora.h"

namespace gmr_editor {

// The word a "%s" of a unit stands for in the texts.
inline constexpr const char *kInsightsUnit = "units";

// Appends the texts of one item's insights to its stream. A text is either a line (a line break
// follows it) or run-on (appended to the current line). Some sections collect their sentences
// in a temporary stream first, so that their heading is written only when they have something to
// say; the temporary stream is emptied after each section and freed with the writer.
//
// The formats are the texts' own (printf conversions); a text without conversions is written as
// it stands, so a stray percent sign in one can never read an argument.
class InsightsWriter
{
public:
    explicit InsightsWriter(gmr_stream *out);
    ~InsightsWriter();
    InsightsWriter(const InsightsWriter &) = delete;
    InsightsWriter &operator=(const InsightsWriter &) = delete;

    // Texts into the item's stream.
    void Line(const char *text);
    void LineF(const char *format, ...) GMR_PRINTF_FORMAT(2, 3);
    void RunOn(const char *text);
    void RunOnF(const char *format, ...) GMR_PRINTF_FORMAT(2, 3);

    // Texts into the section's temporary stream.
    void Collect(const char *text);
    void CollectF(const char *format, ...) GMR_PRINTF_FORMAT(2, 3);
    void CollectLine(const char *text);
    void CollectLineF(const char *format, ...) GMR_PRINTF_FORMAT(2, 3);
    bool SectionHasText() const;

    // Ends a section: when it collected text, `heading` as a line and then the text, as a line
    // when `text_as_line` is set, else run-on. The temporary stream is emptied in any case.
    // Returns whether anything was written.
    bool EndSection(const char *heading, bool text_as_line);
    // Drops what the section collected.
    void ClearSection();

    gmr_stream *Out() { return out_; }

private:
    gmr_stream *out_;
    gmr_stream section_{};
};

// Graph tests every rule shares. A null graph or one without nodes is not used, does not vary
// and has no non-zero node.
//
// Varies: an oscillator with non-zero amplitude and frequency; otherwise two or more nodes where
// a node's value differs from the previous node's, or, on a curved node, from its own left
// handle, or the previous node's value from the previous node's right handle.
bool GraphVaries(const gmr_graph *graph);
// Used: the first node's value is above 0, or there is more than one node.
bool GraphIsUsed(const gmr_graph *graph);
bool GraphHasNonZeroNode(const gmr_graph *graph);
// The velocity overtime graph has a non-zero node.
bool EmitterHasVelocity(const gmr_effect_descriptor *emitter);
// The roll (and, for billboard modes 1 and 3, pitch and yaw) spin overtime graphs have non-zero
// nodes, and the base and variation spin graphs of the same axes have one between them.
bool EmitterHasSpin(const gmr_effect_descriptor *emitter, uint32_t billboard_mode);

// An item's attribute graph of `graph_type` (its transform graph for types 94 to 99); null when
// its kind of item has no such graph or the item lacks the set.
const gmr_graph *InsightsGraph(const gmr_effect_descriptor *item, uint32_t graph_type);
// The image the item draws with, from its library's shapes; null when it has none.
const gmr_image_data *InsightsImage(gmr_effect_library *library, const gmr_effect_descriptor *item);

// Texts the particle-emitter and ribbon rules share.
inline constexpr const char *kInsightsPathSettingsHeading = "\n## Path Settings";
inline constexpr const char *kInsightsPathGenerationHeading = "### Path Generation";
inline constexpr const char *kInsightsPathNodes =
    "  * There are %i nodes used to create the path. You can use the [path tools](path_tools) in the preview tab to "
    "draw the path with various options available to get the path that you want.";
inline constexpr const char *kInsightsSpawnOptionsHeading = "\n## Spawn Options";
inline constexpr const char *kInsightsParticleImageHeading = "## Particle Image";

// The particle emitter's sections, written after nothing else: its heading first.
void WriteEmitterInsights(InsightsWriter &writer, gmr_effect_descriptor *emitter, gmr_effect_library *library);
// The ribbon emitter's sections, heading first.
void WriteRibbonInsights(InsightsWriter &writer, gmr_effect_descriptor *ribbon, gmr_effect_library *library);

} // namespace gmr_editor
