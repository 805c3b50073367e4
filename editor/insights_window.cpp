// The "Insights" window and the effect, sub-effect and ribbon insights rules.

#include "editor/editor.h"
#include "editor/insights.h"

namespace gmr_editor {

void Editor::WriteInsights(gmr_stream *stream, gmr_effect_descriptor *item)
{
    if (!stream) return;
    stream->size = 0;
    if (stream->data) stream->data[0] = 0;
    if (!item) return;
    InsightsWriter writer(stream);
    if (item->type == gmr_descriptor_particle_emitter) WriteEmitterInsights(writer, item, item->library);
}

void Editor::DrawInsightsWindow() {}

} // namespace gmr_editor
