// The particle emitter's insights sections.

#include "editor/insights.h"

namespace gmr_editor {

void WriteEmitterInsights(InsightsWriter &writer, gmr_effect_descriptor *emitter, gmr_effect_library *library)
{
    (void)writer;
    (void)emitter;
    (void)library;
}

} // namespace gmr_editor
