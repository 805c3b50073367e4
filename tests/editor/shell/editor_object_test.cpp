// The editor object: its start values and its clean-up, which must free every buffer the object
// holds and nothing else.

#include <gtest/gtest.h>

#include <cstring>

#include "editor_fixture.h"
#include "editor/library_internals.h"

namespace {

using gmr_editor::Editor;

// Reads the global object without a fixture, as static initialisation left it. Any test that
// changed this object earlier in the same process would change what is seen here.
TEST(EditorObject, StartsAtItsOwnersDefaults)
{
    const Editor &start = gmr_editor::editor;
    // A std::thread that is still joinable when it is destroyed or assigned to ends the program,
    // so all three have to start without a thread.
    EXPECT_FALSE(start.file_job.thread.joinable());
    EXPECT_FALSE(start.autosave_thread.joinable());
    EXPECT_FALSE(start.bake_thread.joinable());
    EXPECT_EQ(start.request_code.load(), 0);
    EXPECT_EQ(start.request_frames.load(), 0u);
    EXPECT_STREQ(start.recovery_file_path.c_str(), "unnamed_recovery.gmr");
    // The size counts the terminating zero: 20 characters and one more.
    EXPECT_EQ(start.recovery_file_path.size, 21u);
    EXPECT_EQ(start.wait_message, "Please wait...");
    EXPECT_EQ(start.tree_repeat_delay, 25.0f);
    EXPECT_EQ(start.tree_repeat_interval, 5.0f);
    EXPECT_EQ(start.tree_repeat_timer, 6.0f);
    EXPECT_EQ(start.handle_hover_axis, gmr_editor::gizmo_axis_none);
    EXPECT_EQ(start.path_gizmo_active, gmr_editor::gizmo_axis_none);
    // Where 0 is a valid index, -1 stands for none; a member left at zero would seem to select the
    // first entry.
    EXPECT_EQ(start.edited_path_index, -1);
    EXPECT_EQ(start.edited_path_partner, -1);
    EXPECT_EQ(start.path_selection.first, -1);
    EXPECT_EQ(start.path_selection.gizmo, -1);
    EXPECT_EQ(start.path_transform.pivot_node, -1);
    EXPECT_EQ(start.bookmark_drag_index, -1);
    EXPECT_EQ(start.recovery_folder_writable, 1);
    EXPECT_EQ(start.fonts_folder, "fonts/");
    EXPECT_EQ(start.docs_folder, "docs/");
    EXPECT_EQ(start.window_layouts_name, "window_layouts.dat");
    // Members without an owner's default start at zero.
    EXPECT_EQ(start.current_library, nullptr);
    EXPECT_EQ(start.settings.size(), 0u);
    EXPECT_EQ(start.pending_layout.size, 0u);
    EXPECT_EQ(start.updates_per_second, 0.0f);
}

class EditorCleanup : public EditorTest
{
};

TEST_F(EditorCleanup, OnEmptyContainersFreesNothing)
{
    // A block freed by this thread waits in its cache, invisible to the allocator's totals: the
    // cache is emptied on both sides of the clean-up so that a free shows.
    gmr_allocator *allocator = gmr_GetAllocator();
    gmr__flush_thread_cache();
    uint64_t free_size = allocator->free_size;
    uint32_t free_blocks = allocator->free_block_count;

    editor->Cleanup();
    gmr__flush_thread_cache();

    // A free of something the editor does not own would raise these totals once the cache is
    // flushed. Equal values before and after show that nothing was given back.
    EXPECT_EQ(allocator->free_size, free_size);
    EXPECT_EQ(allocator->free_block_count, free_blocks);
    EXPECT_EQ(editor->animation_manager, nullptr);
    EXPECT_EQ(editor->graph_slots.data, nullptr);
    EXPECT_EQ(editor->settings.data.data, nullptr);
}

// Fills one container of each step with elements that own buffers of their own; the fixture's
// tear-down then fails when the clean-up missed any of them.
TEST_F(EditorCleanup, FreesEveryBufferTheObjectHolds)
{
    Editor &e = *editor;

    // The test frees none of what it builds from here on: once pushed or inserted, the buffers
    // belong to the editor object, and the clean-up has to reach them through its containers.
    gmr_editor::GraphEditorSlot slot{};
    for (gmr_graph &backup : slot.backup_graphs) {
        gmr_InitGraph(&backup, 8);
        gmr_AddGraphNodeValues(&backup, 0.0f, 1.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    e.graph_slots.push_back(slot);

    gmr_editor::GradientPreset preset{};
    gmr_editor::InitGradientPreset(&preset);
    for (gmr_graph *channel : {&preset.red, &preset.green, &preset.blue})
        gmr_AddGraphNodeValues(channel, 0.0f, 1.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    e.gradient_presets.push_back(preset);
    e.font_files[2].assign("font bytes", 10);
    e.tooltips.push_back("tip");
    // The entry is null, so the clean-up must cope with a list that has an element but no item
    // behind it.
    e.deleted_items.push_back(nullptr);
    e.pending_shape_deletions.push_back(7);

    gmr_editor::Notification notification{};
    notification.body.set_string("body text");
    e.notifications.push_back(notification);

    e.name_tables[gmr_editor::name_table_easing].insert(16, "Linear");
    gmr_editor::PropertyGroup group{};
    gmr_editor::PropertySection section{};
    // Three levels of ownership: the group holds sections and the section holds rows. Each inner
    // vector is filled before it is pushed outwards, and freeing only the outer list would leak
    // the other two.
    section.rows.push_back(gmr_editor::PropertyRow{});
    group.sections.push_back(section);
    e.property_groups.push_back(group);
    e.property_key_map.insert(3, gmr_editor::PropertyKeyEntry{});
    e.graph_index_tables[1].push_back(4);
    e.graph_copy_table.push_back(1);
    gmr_vector<gmr_editor::EasingPoint> curve{};
    curve.push_back({0.0, 0.5});
    e.easing_curves.insert(0, curve);

    gmr_editor::HelpTopic topic{};
    // The page is a stream allocated on its own, so the stream object and its text both have to be
    // freed, as well as the topic's place in the map.
    topic.page = gmr_CreateStream();
    topic.page->set_string("# page");
    e.help_topics.insert(5, topic);
    gmr_editor::HelpCategory category{};
    category.topics.push_back(5);
    e.help_categories.push_back(category);
    // The map stores only a pointer to this block, and the block in turn holds a region of its
    // own. Freeing the map alone would lose both.
    gmr_editor::HelpImage *image = (gmr_editor::HelpImage *)gmr_Allocate(sizeof(gmr_editor::HelpImage));
    ASSERT_NE(image, nullptr);
    *image = gmr_editor::HelpImage{kiln_NewAtlasRegion(), {}};
    e.help_images.insert(9, image);
    e.help_history.push_back(0);

    gmr_editor::ItemEditorState state{};
    state.bookmarks.push_back(gmr_editor::PreviewBookmark{});
    state.insights.set_string("insights");
    state.author_notes.set_string("notes");
    e.edit_states.insert(11, state);

    e.debug_values.insert(12, gmr_editor::DebugValue{});
    gmr_editor::Shape shape{};
    // The hex escape ends at P, which is no hex digit, so these are exactly four bytes. `shapes`
    // and `import_shapes` are separate maps, and each gets a shape with a buffer so that both are
    // covered.
    shape.image_bytes.assign("\x89PNG", 4);
    e.shapes.insert(13, shape);
    gmr_editor::Shape imported{};
    imported.image_bytes.assign("JPEG", 4);
    e.import_shapes.insert(14, imported);
    gmr_editor::WindowLayout layout{};
    layout.ini_text.set_string("[Window][Preview]\n");
    e.window_layouts.insert(15, layout);
    e.SetDefaultSettings();
    gmr_InitialiseDataTypeDictionary(&e.setting_types);

    struct {
        float *x;
    } scratch_rows{};
    e.path_scratch_nodes.arrays.push_back(gmr_soa_array{nullptr, 0, sizeof(float)});
    // Asserted because the buffer has to own memory for the test to prove anything about its
    // release. The local struct only receives the column pointer and owns nothing.
    ASSERT_TRUE(e.path_scratch_nodes.finish(&scratch_rows, gmr_editor::kPathScratchNodes, 16, 0));
    e.animation_manager = gmr_CreateAnimationManager(10, 1000);
    e.export_animation_manager = gmr_CreateAnimationManager(10, 1000);
    ASSERT_NE(e.animation_manager, nullptr);

    // A graph held directly by the editor, in no container, so no loop over a list would free it.
    gmr_InitGraph(&e.graph_clipboard, 8);
    gmr_AddGraphNodeValues(&e.graph_clipboard, 0.0f, 2.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f);

    e.Cleanup();
    // The managers must be set to null after they are freed; otherwise the second clean-up would
    // free them again.
    EXPECT_EQ(e.animation_manager, nullptr);
    EXPECT_EQ(e.export_animation_manager, nullptr);
    EXPECT_EQ(e.help_topics.size(), 0u);
    // A second clean-up finds nothing left to free.
    e.Cleanup();
}

} // namespace
