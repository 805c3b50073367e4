// gmr_recording.cpp - sprite-data recording: an effect run frame by frame on a recording stage,
// counted in a first pass, captured into buffers sized by the counts in a second, then linked
// and optionally compressed.
//
// Index
//   [SECTION] Progress labels and freeing
//   [SECTION] Holding the recording stage
//   [SECTION] Passes
//   [SECTION] Recording

#include "gmr_recording_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Progress labels and freeing
//-----------------------------------------------------------------------------

const char *gmr_SpriteDataProgressLabel(int progress)
{
    switch (progress) {
    case gmr_sprite_data_progress_counting: return gmr_SPRITE_DATA_PROGRESS_COUNTING_LABEL;
    case gmr_sprite_data_progress_baking: return gmr_SPRITE_DATA_PROGRESS_BAKING_LABEL;
    case gmr_sprite_data_progress_linking_sprites: return gmr_SPRITE_DATA_PROGRESS_LINKING_SPRITES_LABEL;
    case gmr_sprite_data_progress_linking_ribbons: return gmr_SPRITE_DATA_PROGRESS_LINKING_RIBBONS_LABEL;
    case gmr_sprite_data_progress_compressing_sprites: return gmr_SPRITE_DATA_PROGRESS_COMPRESSING_SPRITES_LABEL;
    case gmr_sprite_data_progress_compressing_ribbons: return gmr_SPRITE_DATA_PROGRESS_COMPRESSING_RIBBONS_LABEL;
    default: return nullptr;
    }
}

static void gmr__free_sprite_data_info(gmr_sprite_data_info *info)
{
    info->frames.free();
    info->ribbon_frames.free();
    info->emitter_segment_counts.free();
}

// Frees a pair of SoA buffers of which the second may share the first's arena.
static void gmr__free_soa_pair(gmr_soa_buffer *real, gmr_soa_buffer *compressed)
{
    if (compressed->data == real->data) compressed->data = nullptr;
    gmr_FreeSoABuffer(compressed);
    gmr_FreeSoABuffer(real);
}

void gmr_FreeSpriteData(gmr_sprite_data *sprite_data)
{
    if (!sprite_data) return;
    gmr__free_soa_pair(&sprite_data->real_sprites, &sprite_data->compressed_sprites);
    gmr__free_soa_pair(&sprite_data->real_ribbons, &sprite_data->compressed_ribbons);
    gmr__free_sprite_data_info(&sprite_data->real_info);
    gmr__free_sprite_data_info(&sprite_data->compressed_info);
    sprite_data->path_points.free();
    sprite_data->morph_path_starts.free();
    memset((void *)sprite_data, 0, sizeof(*sprite_data));
}
