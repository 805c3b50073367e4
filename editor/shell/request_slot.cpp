// The request slot: work that may only run on the main thread between frames, once no window of
// the current frame and no recorded frame still points at what it frees.
//
// Two atomic words: the pending code and the frames counted since it was posted. Only the main
// thread counts and serves. The count is 0 whenever a code appears in the slot: a post from
// another thread zeroes it before its compare-exchange (nothing counts while the slot is empty),
// a post from the main thread right after it (nothing else counts). So a code that waits for two
// frames is never served sooner.

#include <thread>

#include "editor/shell/editor.h"

namespace gmr_editor {

bool Editor::OnUiThread() const { return ui_thread_id == 0 || CurrentThreadId() == ui_thread_id; }

RequestSlot Editor::ReadRequestSlot() const { return RequestSlot{request_code.load(), request_frames.load()}; }

bool Editor::PostRequest(int32_t code)
{
    if (code == request_none) return false;
    if (OnUiThread()) {
        // The main thread must never wait here: it is the one that would serve the slot.
        int32_t pending = request_none;
        if (!request_code.compare_exchange_strong(pending, code) && pending != code) return false;
        request_frames.store(0);
        return true;
    }
    for (;;) {
        WaitForRequestSlot();
        request_frames.store(0);
        int32_t pending = request_none;
        if (request_code.compare_exchange_strong(pending, code)) return true;
    }
}

bool Editor::PostNewLibraryRequest() { return PostRequest(request_new_library); }

bool Editor::PostBarrierRequest() { return PostRequest(request_barrier); }

bool Editor::PostFreeShapesRequest()
{
    if (!PostRequest(request_free_shapes)) return false;
    // The selection and the preview stage point into the shapes about to go. Another thread may
    // not touch them: serving the request does it.
    if (OnUiThread()) DeselectAll();
    return true;
}

void Editor::ClearRequest() { request_code.store(request_none); }

void Editor::CountRequestFrame()
{
    if (request_code.load() != request_none) request_frames.fetch_add(1);
}

void Editor::WaitForRequestSlot()
{
    while (request_code.load() != request_none) std::this_thread::yield();
}

void Editor::ProcessRequests()
{
    int32_t code = request_code.load();
    bool aged = request_frames.load() >= 2;
    switch (code) {
    case request_new_library:
        if (!aged) return;
        if (request_hooks.new_library) request_hooks.new_library(this);
        break;
    case request_free_shapes:
        if (!aged) return;
        // A load whose file passed its check takes the open library's place from here on.
        if (file_job.Pending() && (file_job.kind == file_job_load_library || file_job.kind == file_job_load_recovery) &&
            current_library)
            RetireOpenLibraryForLoad();
        DeselectAll();
        if (request_hooks.deselect_all) request_hooks.deselect_all(this);
        if (request_hooks.release_shape_images) request_hooks.release_shape_images(this);
        ClearShapeMap(&shapes);
        if (gmr_IsObjectKind(animation_manager, gmr_object_kind_animation_manager))
            gmr_ClearAnimationManager(animation_manager);
        break;
    case request_barrier:
        if (!aged) return;
        break;
    case request_sprite_data_bounds:
        if (file_job.Pending() && file_job.kind == file_job_export_sprite_data) {
            if (!export_bounds_running && request_hooks.update_preview_camera) request_hooks.update_preview_camera(this);
            if (request_hooks.compute_export_bounds) request_hooks.compute_export_bounds(this);
            // A long export is measured over several displayed frames; its job waits until the last.
            if (export_bounds_running) return;
        }
        break;
    case request_clear_preview_stage:
        gmr_ClearStage(preview_stage, 0);
        break;
    default:
        // Nothing pending, or a code this editor does not serve: it stays and keeps counting.
        return;
    }
    ClearRequest();
}

} // namespace gmr_editor
