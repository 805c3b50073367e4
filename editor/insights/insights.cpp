// The insights writer and the graph tests the insights rules share.

#include "editor/insights/insights.h"

#include <cstdarg>

#include "editor/library_internals.h"

namespace gmr_editor {

namespace {

void AppendText(gmr_stream *stream, const char *text)
{
    if (text && *text) stream->appendf("%s", text);
}

void AppendLine(gmr_stream *stream, const char *text) { stream->appendf_line("%s", text ? text : ""); }

void AppendFormatted(gmr_stream *stream, bool line, const char *format, va_list args)
{
    stream->vappendf(format, args);
    if (line) stream->appendf_line("%s", "");
}

const gmr_graph_node *Node(const gmr_graph *graph, uint32_t i) { return &graph->nodes[i]; }

bool Curved(const gmr_graph_node *node) { return (node->flags & gmr_node_curve) != 0; }

} // namespace

InsightsWriter::InsightsWriter(gmr_stream *out) : out_(out) {}

InsightsWriter::~InsightsWriter() { gmr__stream_free(&section_); }

void InsightsWriter::Line(const char *text) { AppendLine(out_, text); }
void InsightsWriter::RunOn(const char *text) { AppendText(out_, text); }
void InsightsWriter::Collect(const char *text) { AppendText(&section_, text); }
void InsightsWriter::CollectLine(const char *text) { AppendLine(&section_, text); }

#define GMR_INSIGHTS_FORMATTED(function, stream, line)  \
    void InsightsWriter::function(const char *format, ...) \
    {                                                    \
        va_list args;                                    \
        va_start(args, format);                          \
        AppendFormatted(stream, line, format, args);     \
        va_end(args);                                    \
    }
GMR_INSIGHTS_FORMATTED(LineF, out_, true)
GMR_INSIGHTS_FORMATTED(RunOnF, out_, false)
GMR_INSIGHTS_FORMATTED(CollectF, &section_, false)
GMR_INSIGHTS_FORMATTED(CollectLineF, &section_, true)
#undef GMR_INSIGHTS_FORMATTED

bool InsightsWriter::SectionHasText() const { return section_.size > 1 && section_.data && section_.data[0] != 0; }

bool InsightsWriter::EndSection(const char *heading, bool text_as_line)
{
    const bool has_text = SectionHasText();
    if (has_text) {
        Line(heading);
        if (text_as_line)
            Line(section_.data);
        else
            RunOn(section_.data);
    }
    ClearSection();
    return has_text;
}

void InsightsWriter::ClearSection()
{
    section_.size = 0;
    if (section_.data) section_.data[0] = 0;
}

bool GraphVaries(const gmr_graph *graph)
{
    if (!graph) return false;
    if ((graph->flags & gmr_graph_enable_oscillator) && graph->oscillator_amplitude != 0.0f &&
        graph->oscillator_frequency != 0.0f)
        return true;
    const uint32_t count = graph->nodes.current_size;
    if (count < 2) return false;
    for (uint32_t i = 1; i < count; ++i) {
        const gmr_graph_node *node = Node(graph, i);
        const gmr_graph_node *previous = Node(graph, i - 1);
        if (node->value != previous->value) return true;
        if (Curved(node) && node->value != node->left_handle_value) return true;
        if (Curved(previous) && previous->value != previous->right_handle_value) return true;
    }
    return false;
}

bool GraphIsUsed(const gmr_graph *graph)
{
    if (!graph || graph->nodes.current_size == 0) return false;
    return Node(graph, 0)->value > 0.0f || graph->nodes.current_size > 1;
}

bool GraphHasNonZeroNode(const gmr_graph *graph)
{
    if (!graph) return false;
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i)
        if (Node(graph, i)->value != 0.0f) return true;
    return false;
}

const gmr_graph *InsightsGraph(const gmr_effect_descriptor *item, uint32_t graph_type)
{
    if (!item) return nullptr;
    if (graph_type >= gmr_graph_transform_roll && graph_type <= gmr_graph_transform_translate_z)
        return gmr_GetTransformGraph(item, graph_type - gmr_graph_transform_roll);
    uint32_t kind = gmr_graph_set_emitter;
    if (item->type == gmr_descriptor_ribbon_emitter) kind = gmr_graph_set_ribbon;
    else if (item->type == gmr_descriptor_effect) kind = gmr_graph_set_global;
    const uint32_t slot = gmr__graph_slot(graph_type, kind);
    return slot == gmr_INVALID ? nullptr : gmr_GetAttributeGraph(item, slot);
}

const gmr_image_data *InsightsImage(gmr_effect_library *library, const gmr_effect_descriptor *item)
{
    const gmr_emitter_properties *properties = item ? gmr_GetEmitterProperties(item) : nullptr;
    if (!library || !properties || properties->image_hash == 0) return nullptr;
    const uint32_t index = library->shapes.get_index(properties->image_hash);
    return index == gmr_INVALID ? nullptr : &library->shapes.data[index];
}

bool EmitterHasVelocity(const gmr_effect_descriptor *emitter)
{
    return GraphHasNonZeroNode(InsightsGraph(emitter, gmr_graph_overtime_velocity));
}

bool EmitterHasSpin(const gmr_effect_descriptor *emitter, uint32_t billboard_mode)
{
    // Pitch and yaw turn a sprite only where it is not held to the camera.
    const bool three_axes = billboard_mode == 1 || billboard_mode == 3;
    const uint32_t overtime[] = {gmr_graph_overtime_roll_spin, gmr_graph_overtime_pitch_spin,
                                 gmr_graph_overtime_yaw_spin};
    const uint32_t base[] = {gmr_graph_base_roll_spin,      gmr_graph_variation_roll_spin, gmr_graph_base_pitch_spin,
                             gmr_graph_base_yaw_spin,       gmr_graph_variation_pitch_spin,
                             gmr_graph_variation_yaw_spin};
    bool any_overtime = false;
    for (uint32_t i = 0; i < (three_axes ? 3u : 1u); ++i)
        any_overtime = any_overtime || GraphHasNonZeroNode(InsightsGraph(emitter, overtime[i]));
    if (!any_overtime) return false;
    for (uint32_t i = 0; i < (three_axes ? 6u : 2u); ++i)
        if (GraphHasNonZeroNode(InsightsGraph(emitter, base[i]))) return true;
    return false;
}

} // namespace gmr_editor
