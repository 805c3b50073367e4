// The image, handle, shape-angle, offset, paired-emitter and colour rows in headless frames: one
// history entry per finished edit, the handle drag's clamp, the pairing's spawn-source flags, and
// the small pure pieces (shown frame, gradient messages).

#include <gtest/gtest.h>

#include "editor/properties/emitter/appearance_rows.h"
#include "editor/graph/graph_row.h"
#include "emitter_row_fixture.h"

namespace {

using namespace gmr_editor;

class AppearanceRowsTest : public EmitterRowTest
{
protected:
    PropertyRow row{};

    void Use(PropertyRowDrawFn fn, gmr_effect_descriptor *on = nullptr)
    {
        row = MakePropertyRow("appearance_row", property_category_emitter, property_no_graph, "", fn, AlwaysVisible, 0,
                              nullptr, 0);
        body = RowBody(fn, &row, on ? on : emitter);
    }
    gmr_emitter_sprite_properties *Sprite(gmr_effect_descriptor *on = nullptr)
    {
        return gmr_GetEmitterSpriteProperties(on ? on : emitter);
    }
};

TEST(ImageRowFrame, StartOrReversedEnd)
{
    const struct {
        uint32_t flags;
        float start, end;
        uint32_t frames, shown;
    } cases[] = {
        {0, 2.7f, 7.0f, 8, 2},
        {gmr_state_image_reverse_animation, 2.0f, 7.0f, 8, 5},
        {gmr_state_image_reverse_animation, 0.0f, 0.0f, 1, 0}, // one frame ignores the reverse flag
        {gmr_state_image_reverse_animation, 3.0f, 0.0f, 1, 0},
        {0, 12.0f, 7.0f, 8, 7}, // never past the shape's last frame
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageRowFrame(c.flags, c.start, c.end, c.frames), c.shown) << c.start << " " << c.end;
}

TEST(ColorGradientMessage, EveryCode)
{
    EXPECT_EQ(ColorGradientMessage(0), nullptr);
    EXPECT_STREQ(ColorGradientMessage(3), "Color stop was added.");
    EXPECT_STREQ(ColorGradientMessage(9), "Color ramp was pasted.");
    EXPECT_EQ(ColorGradientMessage(10), nullptr);
}

// Dragging across the picture over several frames moves the handle with the mouse, clamped, and
// writes one "image handle" entry when the button comes up; a ribbon's picture takes no drag.
TEST_F(AppearanceRowsTest, ImageHandleDragIsOneEntry)
{
    Use(DrawImageRow);
    Frame();
    ImRect picture;
    ASSERT_TRUE(Find("image_row_picture", &picture));
    const uint32_t entries = Entries();
    mouse = picture.GetCenter();
    Frame();
    mouse_down = true;
    for (int i = 0; i < 5; ++i) {
        mouse.x += 10.0f;
        Frame();
        EXPECT_EQ(Entries(), entries) << "nothing while held";
    }
    const float size = picture.GetWidth();
    EXPECT_NEAR(Sprite()->image_handle_x, (mouse.x - picture.Min.x) / size, 1e-5f);
    EXPECT_NEAR(Sprite()->image_handle_y, 0.5f, 0.02f);
    mouse = ImVec2(picture.Min.x + size * 500.0f, picture.Min.y); // far outside: clamped
    Frame();
    EXPECT_EQ(Sprite()->image_handle_x, 128.0f);
    mouse_down = false;
    Frame();
    EXPECT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(LastEntrySays("image handle")) << LastEntry().description.c_str();
    Frame();
    EXPECT_EQ(Entries(), entries + 1);

    Use(DrawImageRow, ribbon);
    const float ribbon_x = Sprite(ribbon)->image_handle_x;
    Frame();
    ASSERT_TRUE(Find("image_row_picture", &picture));
    mouse = picture.GetCenter();
    Frame();
    mouse_down = true;
    mouse.x += 20.0f;
    Frame();
    mouse_down = false;
    Frame();
    EXPECT_EQ(Sprite(ribbon)->image_handle_x, ribbon_x);
    EXPECT_EQ(Entries(), entries + 1);
}

// With a loaded shape the picture is drawn and still takes its square of room, so the rows below
// start under it rather than over it.
TEST_F(AppearanceRowsTest, LoadedPictureKeepsItsRoom)
{
    gmr_image_data image{};
    image.image_hash = 0x5a17e;
    image.frame_count = 1;
    kiln_atlas_region region{};
    Shape shape{};
    shape.image = &region;
    shape.frame_count = 1;
    editor->shapes.insert(image.image_hash, shape);
    gmr_image_data *had = emitter->shape;
    emitter->shape = &image;
    Use(DrawImageRow);
    Frame();
    emitter->shape = had;
    ImRect picture;
    ASSERT_TRUE(Find("image_row_picture", &picture));
    EXPECT_GT(picture.GetHeight(), 50.0f);
    EXPECT_FLOAT_EQ(picture.GetHeight(), picture.GetWidth()) << "the picture's own square, not another item";
}

TEST_F(AppearanceRowsTest, CentreButtonSetsHalfAndRecordsOnce)
{
    Use(DrawImageHandleRow);
    Sprite()->image_handle_x = 0.1f;
    Sprite()->image_handle_y = 0.9f;
    const uint32_t entries = Entries();
    Click("centerhandle");
    EXPECT_EQ(Sprite()->image_handle_x, 0.5f);
    EXPECT_EQ(Sprite()->image_handle_y, 0.5f);
    EXPECT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(LastEntrySays("image handle"));
}

// The selector never lists the emitter itself nor emitters that spawn from others; choosing a
// partner marks it a spawn source and the partner before is one no longer.
TEST_F(AppearanceRowsTest, PairingMovesTheSpawnSource)
{
    gmr_effect_descriptor *first = AddEmitter(effect, "First");
    gmr_effect_descriptor *chained = AddEmitter(effect, "Chained");
    gmr_effect_descriptor *second = AddEmitter(effect, "Second");
    gmr_GetEmitterProperties(chained)->emission_type = gmr_emission_other_emitter;
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_other_emitter;
    editor->EnsureItemStates(library);
    Use(DrawPairedEmitterRow);

    Click("otheremitter");
    ImRect rect;
    EXPECT_TRUE(Find("First", &rect));
    EXPECT_FALSE(Find("Chained", &rect));
    EXPECT_FALSE(Find("Spray", &rect));
    Click("First");
    EXPECT_EQ(gmr_GetEmitterProperties(emitter)->paired_emitter_hash, first->path_hash);
    EXPECT_TRUE(first->state_flags & gmr_state_spawn_location_source);
    Frame(true);
    EXPECT_NE(logged.find("First"), std::string::npos);

    Click("otheremitter");
    Click("Second");
    EXPECT_TRUE(second->state_flags & gmr_state_spawn_location_source);
    EXPECT_FALSE(first->state_flags & gmr_state_spawn_location_source) << "the partner before is released";

    gmr_GetEmitterProperties(emitter)->paired_emitter_hash = 12345; // no such item
    Frame(true);
    EXPECT_NE(logged.find("Choose Emitter"), std::string::npos);
}

TEST_F(AppearanceRowsTest, NothingToPairWith)
{
    // "Smoke" holds one emitter: nobody to pair with.
    gmr_effect_descriptor *puff = second->children[0];
    body = [&] { DrawPairedEmitterRow(&row, editor.get(), second, puff, &changes, 0); };
    Click("otheremitter");
    ImRect rect;
    EXPECT_TRUE(Find("no_partners", &rect)) << "the popup says there is nobody to pair with";
}

// The two boxes of an axis are independent: Random then Specify leaves both bits, each edit one
// "pitch setting" entry; other axes keep their bits.
TEST_F(AppearanceRowsTest, FreeShapeAngleBoxesAreIndependent)
{
    Use(DrawFreeShapeAngleRow);
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    motion->angle_setting = 0x4 | 0x1; // specify roll, align roll
    const uint32_t entries = Entries();
    Click("Random Pitch", 5.0f);
    EXPECT_EQ(motion->angle_setting, 0x4u | 0x1u | 0x10u);
    EXPECT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(LastEntrySays("pitch setting")) << LastEntry().description.c_str();
    Click("Specify Pitch", 5.0f);
    EXPECT_EQ(motion->angle_setting, 0x4u | 0x1u | 0x10u | 0x40u);
    EXPECT_EQ(Entries(), entries + 2);
    EXPECT_TRUE(LastEntrySays("pitch setting"));
}

// A stop added from the bar's popup is recorded with its message, and the new colours become the
// emitter's base: neither the emitter's nor the effect's hue slider is left turned.
TEST_F(AppearanceRowsTest, AddedColourStopRecordsAndClearsTheHues)
{
    for (uint32_t type = gmr_graph_overtime_red; type <= gmr_graph_overtime_blue; ++type) {
        gmr_graph *graph = ItemTableGraph(*editor, emitter, type);
        ASSERT_NE(graph, nullptr);
        graph->type = type;
        scene::SetNodes(graph, 0.2f, 0.8f);
    }
    StateOf(emitter)->hue_shift = 30.0f;
    StateOf(effect)->hue_shift = 40.0f;
    Use(DrawColorOvertimeRow);
    Frame();
    ImRect bar;
    ASSERT_TRUE(Find("color_invis_button", &bar));
    const uint32_t entries = Entries();
    Click("color_invis_button", 2.0f + (bar.GetWidth() - 4.0f) * 0.25f); // between the two stops
    Click("##overtime");
    EXPECT_EQ(ItemTableGraph(*editor, emitter, gmr_graph_overtime_red)->nodes.size(), 3u);
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(LastEntrySays("Color stop was added.")) << LastEntry().description.c_str();
    EXPECT_EQ(StateOf(emitter)->hue_shift, 0.0f);
    EXPECT_EQ(StateOf(effect)->hue_shift, 0.0f);
}

TEST_F(AppearanceRowsTest, CentredEmitterHidesTheOffset)
{
    Use(DrawEmitterOffsetRow);
    emitter->state_flags |= gmr_state_emitter_handle_auto_center;
    Frame(true);
    EXPECT_EQ(logged.find("Emitter Offset"), std::string::npos);
    emitter->state_flags &= ~(uint32_t)gmr_state_emitter_handle_auto_center;
    Frame(true);
    EXPECT_NE(logged.find("Emitter Offset"), std::string::npos);
}

} // namespace
