// The editor's library item writers against the library tests' composer, on the library tests'
// fixture: the same text except the editor's two additions, and a text the library reads back
// and the writers write again unchanged.

#include "editor/files/library_writer.h"
#include "text_fixture.h"

namespace {

std::string Taken(gmr_stream *stream)
{
    std::string text(stream->data ? stream->data : "", stream->size ? stream->size - 1 : 0);
    gmr__stream_free(stream);
    return text;
}

class LibraryWriterTest : public TextTest {
protected:
    // Every top-level item not marked removed, as the editor writes it.
    static std::string Written(gmr_effect_library *library)
    {
        gmr_stream stream;
        memset((void *)&stream, 0, sizeof(stream));
        for (uint32_t i = 0; i < library->effects.current_size; ++i)
            if (!gmr_IsMarkedRemoved(library->effects.data[i]))
                gmr_editor::StreamLibraryItem(library->effects.data[i], &stream);
        return Taken(&stream);
    }

    // The same items as the composer writes them.
    static std::string Composed(gmr_effect_library *library)
    {
        gmr_stream stream;
        memset((void *)&stream, 0, sizeof(stream));
        for (uint32_t i = 0; i < library->effects.current_size; ++i) {
            gmr_effect_descriptor *item = library->effects.data[i];
            if (gmr_IsMarkedRemoved(item)) continue;
            if (item->type == gmr_descriptor_folder)
                text_composer::Folder(item, &stream);
            else
                text_composer::Effect(item, &stream);
        }
        return Taken(&stream);
    }

    // The composer's text with the empty graph settings section that closes every ribbon block.
    static std::string WithRibbonSettingsSection(std::string text)
    {
        const std::string end = "\n16776986\n", with = "\n16776987\n16776988\n16776986\n";
        for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + with.size()))
            text.replace(at, end.size(), with);
        return text;
    }

    // The whole library text: the composer's shapes section around the editor's items.
    static std::string WholeText(gmr_effect_library *library)
    {
        const std::string composed = text_composer::Library(library);
        const std::string shapes_end = "16776967\n";
        return composed.substr(0, composed.find(shapes_end) + shapes_end.size()) + Written(library) + "16776972\n";
    }

    static gmr_effect_descriptor *Child(gmr_effect_descriptor *d, uint32_t index) { return d->children.data[index]; }
};

TEST_F(LibraryWriterTest, WritesTheComposersTextWithAnEmptySettingsSectionClosingEachRibbon)
{
    gmr_effect_library *library = BuildFixture();
    const std::string expected = WithRibbonSettingsSection(Composed(library));
    const std::string written = Written(library);
    EXPECT_EQ(written, expected) << FirstDifference(written, expected);
    EXPECT_NE(written.find("16776987\n16776988\n16776986\n"), std::string::npos) << "the fixture holds a ribbon";
    gmr_FreeLibrary(library);
}

// A deleted item stays in its parent's list, marked removed, only for Undo: at every level the
// writer leaves it out with everything below it, as the library's own composer does.
TEST_F(LibraryWriterTest, ItemsMarkedRemovedAreLeftOutAtEveryLevel)
{
    gmr_effect_library *library = BuildFixture();
    gmr_effect_descriptor *folder = library->effects.data[0], *fire = library->effects.data[1];
    gmr_effect_descriptor *sparks = Child(fire, 0), *streak = Child(fire, 1);
    gmr_MarkRemoved(Child(folder, 0));  // "Inner", an effect in a folder
    gmr_MarkRemoved(Child(sparks, 0));  // "Trail", a sub-effect
    gmr_MarkRemoved(streak);            // a ribbon emitter
    const std::string written = Written(library);
    for (const char *name : {"name=Inner\n", "name=Glow\n", "name=Streak\n", "name=Trail\n", "name=Smoke\n"})
        EXPECT_EQ(written.find(name), std::string::npos) << name;
    EXPECT_NE(written.find("name=Sparks, hot\n"), std::string::npos);
    const std::string composed = WithRibbonSettingsSection(Composed(library));
    EXPECT_EQ(written, composed) << FirstDifference(written, composed);
    gmr_FreeLibrary(library);
}

TEST_F(LibraryWriterTest, TheTextReadsBackAndIsWrittenAgainUnchanged)
{
    gmr_effect_library *library = BuildFixture();
    const std::string first = WholeText(library);
    gmr_FreeLibrary(library);
    gmr_effect_library *loaded = Load(first, ShapeEntries());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(gmr_GetLibraryLoadError(loaded), 0u);
    ASSERT_EQ(loaded->effects.current_size, 2u);
    const std::string second = WholeText(loaded);
    EXPECT_EQ(first, second) << FirstDifference(first, second);
    gmr_FreeLibrary(loaded);
}

TEST_F(LibraryWriterTest, ZeroFrameSizesAndScalesTakeTheirDefaultsAndTheCameraIsNeverIsometric)
{
    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = AddEffect(library, "E");
    gmr_animation_settings *a = &library->animation_settings.data[effect->animation_settings];
    a->frame_width = a->frame_height = a->zoom = a->scale = 0.0f;
    a->camera_isometric = 1;
    gmr_GetPreviewCameraSettings(effect)->preview_camera_isometric = 1;
    const std::string written = Written(library);
    for (const char *line : {"\nframe_width=256.000000\n", "\nframe_height=256.000000\n", "\nzoom=1.000000\n",
                             "\nscale=1.000000\n", "\ncamera_isometric=0\n", "\npreview_camera_isometric=1\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    EXPECT_EQ(a->frame_width, 256.0f) << "the record itself keeps the default";
    EXPECT_EQ(a->frame_height, 256.0f);
    EXPECT_EQ(a->zoom, 1.0f);
    EXPECT_EQ(a->scale, 1.0f);
    gmr_FreeLibrary(library);
}

} // namespace
