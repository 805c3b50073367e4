// The library panel's drag and drop drawn headless: rows dragged onto lines and rows queue their
// requests and change no list, the tooltip keeps the last target's text, which payloads each row
// takes, and the graph, gradient and property-group drops copied at once into the item's history.

#include <cfloat>
#include <string>
#include <vector>

#include "edit_actions_fixture.h"
#include "editor/graph/graph_row.h"
#include "editor/ui/item_registry.h"
#include "editor/properties/properties_window.h"
#include "editor/library/tree_drag_drop.h"
#include "editor_icons.h"

namespace {

using namespace edit_actions;
using gmr_editor::PendingMove;

// Each test drives the library panel one ImGui frame at a time with a mouse position and button it
// sets itself, and finds rows by the rectangles the item registry recorded. A row therefore has to
// be drawn in an earlier frame before its position can be asked for; a row inside a closed folder
// or effect needs OpenAll first.
class TreeDragDropTest : public EditActionsTest
{
protected:
    // The base set-up has to come first, since the lines after it already use the editor. The
    // registry must be on before any panel frame, or RowCentre and RowTop find nothing, and the
    // graph drop test reads the index tables built here.
    void SetUp() override
    {
        EditActionsTest::SetUp();
        gmr_editor::EnableItemRegistry(true);
        editor->UpdateLibraryTabTitle();
        editor->layout.nodes.clear();
        editor->BuildGraphIndexTables();
    }
    // The registry switch takes no editor, so it is turned off here rather than left on for
    // whatever test runs next.
    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        EditActionsTest::TearDown();
    }

    // Draws one frame of the panel. The mouse state is written before NewFrame because ImGui reads
    // it there, and the default position is ImGui's own value for no mouse. The window is pinned
    // to the same place and size each time, so coordinates measured in one frame still hold in the
    // next. EndFrame is enough because nothing needs the draw data.
    void PanelFrame(ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(640.0f, 700.0f));
        editor->DrawLibraryPanel();
        ImGui::EndFrame();
    }
    // Rebuilds the label of an item's row for the registry lookup, so it must follow the panel's
    // own format. An effect named Smoke with uid 7 gives "Smoke###effect7"; ImGui takes the id
    // only from "###" onwards, whereas with "##" the visible name is part of the id too.
    static std::string RowLabel(const gmr_effect_descriptor *item)
    {
        char label[160];
        if (item->type == gmr_descriptor_folder)
            snprintf(label, sizeof(label), "%s  %s###folder%u", gmr_editor::kIconFolder, item->name.data, item->uid);
        else if (item->type == gmr_descriptor_effect)
            snprintf(label, sizeof(label), "%s###effect%u", item->name.data, item->uid);
        else
            snprintf(label, sizeof(label), "         %s##%u", item->name.data, item->uid);
        return label;
    }
    // A missing row records a failure but does not stop the test, which then goes on with a point
    // that belongs to no row; the first failure reported is the one to look at.
    ImVec2 RowCentre(const gmr_effect_descriptor *item)
    {
        ImVec2 min, max;
        EXPECT_TRUE(gmr_editor::FindItemRect(RowLabel(item).c_str(), &min, &max)) << item->name.data;
        return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    }
    float RowTop(const gmr_effect_descriptor *item)
    {
        ImVec2 min, max;
        EXPECT_TRUE(gmr_editor::FindItemRect(RowLabel(item).c_str(), &min, &max));
        return min.y;
    }
    // Presses on the row, drags past the threshold, moves to `to` and holds there two frames.
    void DragRowTo(const gmr_effect_descriptor *item, ImVec2 to)
    {
        // Measured once, before the button goes down, so the press and the first movement start
        // from the same point.
        const ImVec2 from = RowCentre(item);
        // The pointer rests on the row with the button up first, so that the next frame is seen as
        // a fresh press on that row.
        PanelFrame(from);
        PanelFrame(from, true);
        // Twelve pixels on each axis is about 17 in a straight line, well past ImGui's default
        // drag threshold of 6.
        PanelFrame(ImVec2(from.x + 12.0f, from.y + 12.0f), true);
        // ImGui delivers a payload only to a target that already accepted it in the frame before,
        // so the drag has to rest on the target before Release lets go.
        PanelFrame(to, true);
        PanelFrame(to, true);
    }
    // The first frame with the button up delivers the drop; the second draws the panel once more
    // after it.
    void Release(ImVec2 at) { PanelFrame(at, false); PanelFrame(at, false); }
    // Turns each waiting request into "kind source target after", with the path hashes resolved
    // back to names. "1 Smoke Folder 0" is kind 1, Smoke onto Folder, with the after flag unset.
    std::vector<std::string> Queued()
    {
        std::vector<std::string> out;
        for (const PendingMove &move : editor->pending_moves) {
            gmr_effect_descriptor *source = gmr_GetEffectByPathHash(library, move.source);
            gmr_effect_descriptor *target = gmr_GetEffectByPathHash(library, move.target);
            out.push_back(std::to_string(move.kind) + " " + NameOf(source) + " " + NameOf(target) + " " +
                          std::to_string(move.after));
        }
        return out;
    }
    void OpenAll()
    {
        PanelFrame(); // a window's first frame lays out nothing
        // Rows under a closed parent are not drawn and so have no rectangle. The flags are set
        // before the next two frames, which leave the rows at their opened positions for RowCentre
        // to read.
        for (gmr_effect_descriptor *item : {effect, second, folder, inner}) StateOf(item)->tree_force_open = true;
        PanelFrame();
        PanelFrame();
    }
};

TEST_F(TreeDragDropTest, SecondEffectDroppedOnTheLineAboveTheFirstQueuesAPlaceAndEndsFirst)
{
    PanelFrame();
    PanelFrame();
    // Two pixels above the first row's top edge is on the line, not on the row; the row itself
    // would be a different drop target.
    const ImVec2 line(RowCentre(effect).x, RowTop(effect) - 2.0f);
    DragRowTo(second, line);
    EXPECT_EQ(std::string(editor->drag_tooltip_format.c_str()), gmr_editor::kDragTooltipMove);
    // Moving off the line keeps what the line said.
    PanelFrame(ImVec2(600.0f, 690.0f), true);
    EXPECT_EQ(std::string(editor->drag_tooltip_format.c_str()), gmr_editor::kDragTooltipMove);
    // Back on the line for two frames, because the frame spent away from it broke the acceptance
    // that a delivery depends on.
    PanelFrame(line, true);
    PanelFrame(line, true);
    Release(line);
    // Kind 0 is a place in the list, and the last 0 puts Smoke before Sparks, not after it.
    EXPECT_EQ(Queued(), (std::vector<std::string>{"0 Smoke Sparks 0"}));
    EXPECT_EQ(Names(library->effects), (std::vector<std::string>{"Sparks", "Smoke", "Folder"})) << "no list changes at the drop";
    // PanelFrame only draws the panel, so the queue has to be worked off by hand here.
    editor->ProcessPendingMoves();
    EXPECT_EQ(Names(library->effects), (std::vector<std::string>{"Smoke", "Sparks", "Folder"}));
    PanelFrame();
    EXPECT_EQ(std::string(editor->drag_tooltip_format.c_str()), gmr_editor::kDragTooltipStart) << "a new drag starts plain";
}

// Each case is a full mouse drag from one row's centre to another's, checked for the tooltip while
// held and for the queue after release.
TEST_F(TreeDragDropTest, RowDropsQueueTheirRequests)
{
    struct Case {
        const char *what;
        gmr_effect_descriptor *dragged;
        gmr_effect_descriptor *target;
        const char *queued; // empty: nothing queued
        // Null skips the tooltip check.
        const char *format;
    };
    // Kind 1 moves an effect into a folder and kind 2 copies an emitter or ribbon into an effect,
    // even the one it already belongs to. The last two cases release over a row and must leave the
    // queue empty.
    const Case cases[] = {
        {"emitter onto another effect", emitter, second, "2 Spray Smoke 0",
         gmr_editor::kDragTooltipCopy},
        {"ribbon onto its own effect", ribbon, effect, "2 Trail Sparks 0",
         gmr_editor::kDragTooltipCopy},
        {"effect onto a folder", second, folder, "1 Smoke Folder 0",
         gmr_editor::kDragTooltipMove},
        {"effect in a folder onto another effect", inner, second, "",
         gmr_editor::kDragTooltipPlain},
        {"folder onto a folder", folder, folder, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing here processes the queue, so a request left from the previous case would turn up
        // in this one's result.
        editor->pending_moves.resize(0);
        OpenAll();
        const ImVec2 at = RowCentre(c.target);
        DragRowTo(c.dragged, at);
        // Checked before the release, since a frame without a drag puts the tooltip back to its
        // starting text.
        if (c.format) {
            EXPECT_EQ(std::string(editor->drag_tooltip_format.c_str()), c.format);
        }
        Release(at);
        // An empty string stands for no requests at all, so it becomes an empty list and not a
        // list holding one empty string.
        EXPECT_EQ(Queued(), c.queued[0] ? std::vector<std::string>{c.queued} : std::vector<std::string>{});
        // Unchanged lists also keep the item pointers in the table good for the next case.
        EXPECT_EQ(Names(library->effects), (std::vector<std::string>{"Sparks", "Smoke", "Folder"}));
        EXPECT_EQ(Names(effect->children), (std::vector<std::string>{"Spray", "Trail"}));
    }
}

// The payloads each kind of row takes, as the candidate test answers before any drop.
TEST_F(TreeDragDropTest, RowsTakeThePayloadsOfTheirKind)
{
    gmr_effect_descriptor *puff = second->children[0];
    gmr_effect_descriptor *glow = inner->children[0];
    Select(emitter); // the selected effect is Sparks, the selected emitter Spray
    gmr_editor::GraphEditorSlot global{}, emitter_graph{};
    global.graph_type = 3;
    global.owner = effect;
    emitter_graph.graph_type = 40;
    emitter_graph.owner = emitter;
    gmr_editor::PropertyGroupPayload effect_rows{}, emitter_rows{};
    effect_rows.item_kind = 0;
    effect_rows.rows.push_back(gmr_editor::PropertyRow{});
    effect_rows.rows[0].graph_type = 5;
    emitter_rows.item_kind = 1;
    emitter_rows.rows.push_back(gmr_editor::PropertyRow{});
    emitter_rows.rows[0].graph_type = 40;
    // A gradient payload carries the source emitter's path hash, not a pointer, so the row can
    // refuse it when the library no longer has that emitter.
    const uint64_t spray_hash = emitter->path_hash, stale_hash = 0xBADull;

    struct Payload {
        const char *type;
        const void *data;
        int size;
    };
    // The payload's bytes are the item pointer itself, so this takes the address of the caller's
    // variable. Taking the item by value would leave the payload pointing at a parameter that is
    // gone once the lambda returns.
    auto item_payload = [](const char *type, gmr_effect_descriptor *const *item) {
        return Payload{type, item, (int)sizeof(*item)};
    };
    struct Case {
        const char *what;
        Payload payload;
        gmr_effect_descriptor *row;
        bool takes;
    };
    // Items are refused by themselves and by rows of the wrong kind; graphs and property rows are
    // also refused by the selected item they came from.
    const Case cases[] = {
        {"effect on another effect", item_payload("dragging_effect", &second), effect, true},
        {"effect on itself", item_payload("dragging_effect", &effect), effect, false},
        {"emitter on an effect", item_payload("dragging_emitter", &emitter), second, true},
        {"ribbon on a root effect", item_payload("dragging_ribbon", &ribbon), second, true},
        {"import effect on a folder", item_payload("dragging_import_effect", &second), folder, true},
        {"emitter on a folder", item_payload("dragging_emitter", &emitter), folder, false},
        {"emitter on another emitter", item_payload("dragging_emitter", &emitter), puff, true},
        {"effect on an emitter", item_payload("dragging_effect", &second), puff, false},
        {"ribbon on an emitter", item_payload("dragging_ribbon", &ribbon), puff, false},
        {"global graph on another effect", {"dragging_graph", &global, (int)sizeof(global)}, second, true},
        {"global graph on the selected effect", {"dragging_graph", &global, (int)sizeof(global)}, effect, false},
        {"emitter graph on an effect", {"dragging_graph", &emitter_graph, (int)sizeof(emitter_graph)}, second, false},
        {"emitter graph on another emitter", {"dragging_graph", &emitter_graph, (int)sizeof(emitter_graph)}, puff, true},
        {"emitter graph on its owner", {"dragging_graph", &emitter_graph, (int)sizeof(emitter_graph)}, emitter, false},
        {"particle graph on a ribbon", {"dragging_graph", &emitter_graph, (int)sizeof(emitter_graph)}, ribbon, false},
        {"gradient of a library emitter", {"dragging_gradient", &spray_hash, (int)sizeof(spray_hash)}, glow, true},
        {"gradient of a gone emitter", {"dragging_gradient", &stale_hash, (int)sizeof(stale_hash)}, glow, false},
        {"effect rows on another effect", {"dragging_property_group", &effect_rows, (int)sizeof(effect_rows)}, second, true},
        {"effect rows on an emitter", {"dragging_property_group", &effect_rows, (int)sizeof(effect_rows)}, puff, false},
        {"emitter rows on another emitter", {"dragging_property_group", &emitter_rows, (int)sizeof(emitter_rows)}, glow, true},
        {"emitter rows on the selected emitter", {"dragging_property_group", &emitter_rows, (int)sizeof(emitter_rows)}, emitter,
         false},
        {"emitter rows on an effect", {"dragging_property_group", &emitter_rows, (int)sizeof(emitter_rows)}, second, false},
        {"payload whose data is not set", {"dragging_effect", nullptr, 0}, effect, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImGuiPayload payload;
        // Clear marks the payload as holding no data by setting its frame count to -1, which is
        // why the count is set again below.
        payload.Clear();
        snprintf(payload.DataType, sizeof(payload.DataType), "%s", c.payload.type);
        payload.Data = const_cast<void *>(c.payload.data);
        payload.DataSize = c.payload.size;
        payload.DataFrameCount = ImGui::GetFrameCount(); // set this frame, as a source sets it
        EXPECT_EQ(gmr_editor::IsDropCandidate(*editor, c.row, &payload), c.takes);
    }
    // Released only after the loop, because the payloads in the table point at these two structs.
    effect_rows.rows.free();
    emitter_rows.rows.free();
}

// A global graph from the graph editor onto another effect: copied, and recorded in that
// effect's history under the slot's label and owner, or "dragged graph" without an owner.
TEST_F(TreeDragDropTest, GraphDropCopiesTheGraphIntoTheTargetsHistory)
{
    constexpr uint32_t kType = 3;
    gmr_graph *source = gmr_editor::ItemTableGraph(*editor, effect, kType);
    gmr_graph *target = gmr_editor::ItemTableGraph(*editor, second, kType);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    gmr_editor::GraphEditorSlot slot{};
    slot.graph_type = kType;
    slot.graph_count = 1;
    // The slot names its source graph by type, index and graph set; the owner only supplies the
    // name in the history text, so the second pass copies just as well without one.
    slot.graphs[0] = gmr_graph_id{0, kType, editor->graph_index_tables[0][kType], effect->property_graph_set};
    slot.title = "Width";
    float value = 7.5f;
    for (gmr_effect_descriptor *owner : {effect, (gmr_effect_descriptor *)nullptr}) {
        // Each drop brings a new value: a drop that changed nothing would add no entry.
        value += 1.0f;
        SetGraph(source, value);
        slot.owner = owner;
        // Reset in each pass, so the check below proves that this drop marked the library as
        // modified.
        library->modified = 0;
        gmr_editor::DropGraphOnItem(*editor, slot, second);
        EXPECT_EQ(*gmr_GetGraphFirstValuePtr(target), value);
        EXPECT_EQ(library->modified, 1);
        const gmr_editor::HistoryEntry &last = StateOf(second)->entries.back();
        const std::string expected = std::string("Width graph copied from ") + (owner ? "Sparks" : "dragged graph");
        EXPECT_NE(std::string(last.description.c_str()).find(expected), std::string::npos) << last.description.c_str();
    }
    EXPECT_STREQ(editor->notifications.back().title.c_str(), "Properties Copied");
}

TEST_F(TreeDragDropTest, GradientDropCopiesTheThreeColourGraphs)
{
    gmr_effect_descriptor *puff = second->children[0];
    // Source and destination start at different values, so finding 0.25 afterwards can only come
    // from the copy.
    for (uint32_t type : {48u, 49u, 50u}) {
        SetGraph(gmr_editor::ItemTableGraph(*editor, emitter, type), 0.25f);
        SetGraph(gmr_editor::ItemTableGraph(*editor, puff, type), 0.75f);
    }
    gmr_editor::DropGradientOnEmitter(*editor, emitter->path_hash, puff);
    for (uint32_t type : {48u, 49u, 50u})
        EXPECT_EQ(*gmr_GetGraphFirstValuePtr(gmr_editor::ItemTableGraph(*editor, puff, type)), 0.25f) << type;
    // The entry is looked up in the history of the effect that holds the emitter, not under the
    // emitter.
    const gmr_editor::HistoryEntry &last = StateOf(second)->entries.back();
    EXPECT_NE(std::string(last.description.c_str()).find("color gradient copied from Spray"), std::string::npos);
    EXPECT_STREQ(editor->notifications.back().title.c_str(), "Colors Copied");
    EXPECT_EQ(library->modified, 1);
}

// The payload's copy functions run in order with the selected emitter as the source and the
// row's emitter as the destination; their log is the notification's list.
std::vector<std::string> copy_calls;
// Stands in for a row's real copy function: it changes no item, but records the row's key and the
// four items it was given, then writes the key to the log.
void LogCopy(gmr_editor::PropertyRow *row, gmr_stream *log, gmr_editor::Editor *, gmr_effect_descriptor *source_effect,
             gmr_effect_descriptor *source, gmr_effect_descriptor *destination_effect, gmr_effect_descriptor *destination)
{
    copy_calls.push_back(std::string(row->key.c_str()) + ":" + NameOf(source_effect) + "," + NameOf(source) + "->" +
                         NameOf(destination_effect) + "," + NameOf(destination));
    log->appendf_line("%s", row->key.c_str());
}

TEST_F(TreeDragDropTest, PropertyGroupDropRunsTheCopyFunctionsInOrder)
{
    gmr_effect_descriptor *puff = second->children[0];
    // The payload does not say which emitter it came from; the drop takes the source from the
    // selection.
    Select(emitter);
    // The list lives at file scope, so calls from an earlier run in the same process would still
    // be in it.
    copy_calls.clear();
    gmr_editor::PropertyGroupPayload payload{};
    payload.item_kind = 1;
    for (const char *key : {"base_amount", "base_life"}) {
        gmr_editor::PropertyRow row{};
        row.key.set(key);
        row.graph_type = gmr_editor::property_no_graph;
        row.copy = LogCopy;
        payload.rows.push_back(row);
    }
    gmr_editor::DropPropertyGroupOnItem(*editor, payload, puff);
    // The gap after "->" is the destination effect, which has no name here because the drop landed
    // on an emitter's row.
    EXPECT_EQ(copy_calls, (std::vector<std::string>{"base_amount:Sparks,Spray->,Puff", "base_life:Sparks,Spray->,Puff"}));
    const gmr_editor::Notification &note = editor->notifications.back();
    EXPECT_STREQ(note.title.c_str(), "Properties Copied");
    EXPECT_NE(std::string(note.body.data).find("copied to Puff:\nbase_amount\nbase_life"), std::string::npos) << note.body.data;
    payload.rows.free();
}

} // namespace
