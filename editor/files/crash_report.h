// Crash handling: fault handlers that write a text report and a raw dump into the "crashes"
// folder of the user folder and end the process with exit code 3, and the start-up check that
// archives the newest unannounced dump (on a thread of its own) and posts the crash notice.
//
// The handlers run in signal context: everything they need (paths, the version and GPU texts,
// the local-time offset, the memory map) is prepared when they are installed, the fault path
// writes with write(2) into static buffers only and allocates nothing.
//
// Dump file (".dmp"), native byte order:
//   header   CrashDumpHeader (magic "GMRDUMP", format 1, the fault's record)
//   sections CrashDumpSection followed by `size` bytes, until the end of the file:
//            crash_dump_registers  the general registers of the faulting context (x86-64: the
//                                  23 values of the kernel's gregset in REG_* order)
//            crash_dump_stack      raw bytes of the faulting thread's stack from its stack
//                                  pointer upward, `address` the first byte's address
//            crash_dump_memory_map the text of /proc/self/maps at the fault (or, when that
//                                  could not be read then, at install time)
//
// Index
//   [SECTION] Exception codes and the fault record
//   [SECTION] Process-wide state and the handlers
//   [SECTION] Report files
//   [SECTION] Packing in the background
//   [SECTION] Start-up check and the crash notice
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <ucontext.h>

#include "editor/ui/support.h"

namespace gmr_editor {

struct Editor;

//-----------------------------------------------------------------------------
// [SECTION] Exception codes and the fault record
//-----------------------------------------------------------------------------

// Codes of the report's exception table; each fault signal maps to the nearest of them.
enum CrashCode : uint32_t {
    crash_code_misaligned = 0x80000002u,           // SIGBUS, misaligned address
    crash_code_breakpoint = 0x80000003u,           // SIGTRAP
    crash_code_access_violation = 0xC0000005u,     // SIGSEGV
    crash_code_in_page_error = 0xC0000006u,        // SIGBUS, no backing page
    crash_code_illegal_instruction = 0xC000001Du,  // SIGILL
    crash_code_array_bounds = 0xC000008Cu,         // SIGFPE, subscript out of range
    crash_code_float_divide_by_zero = 0xC000008Eu, // SIGFPE
    crash_code_float_invalid = 0xC0000090u,        // SIGFPE, the other floating-point traps
    crash_code_int_divide_by_zero = 0xC0000094u,   // SIGFPE, integer division
    crash_code_privileged = 0xC0000096u,           // SIGILL, privileged opcode or register
    crash_code_stack_overflow = 0xC00000FDu,       // SIGSEGV at the stack guard
    crash_code_abort = 0xE0000001u,                // SIGABRT, std::terminate
    crash_code_cpp_exception = 0xE06D7363u,        // an exception no one caught
};

// First parameter of an access violation: what the faulting instruction did.
enum CrashAccessKind : uint64_t {
    crash_access_read = 0,
    crash_access_write = 1,
    crash_access_unknown = 2, // a fault that was not a page fault, e.g. a non-canonical address
    crash_access_execute = 8,
};

// One fault as the handlers see it.
struct CrashException {
    uint32_t code = 0;
    int32_t signal = 0;      // 0 when the fault did not come from a signal
    int32_t signal_code = 0; // the signal's si_code
    // A signal another process sent (kill, sigqueue): it carries the sender's id where a fault
    // carries its address, so the report names the sender instead. 0 for a fault.
    int32_t sender_pid = 0;
    uint32_t parameter_count = 0;
    uint64_t address = 0;    // the faulting instruction
    uint64_t parameters[2] = {}; // access violation: the access kind and the accessed address
    const ucontext_t *context = nullptr; // the registers at the fault; may be null
    const siginfo_t *signal_info = nullptr;
};

// The table's name of a code; "UNKNOWN" for any other.
const char *CrashExceptionName(uint32_t code);

// The record of a fault signal. A segmentation fault whose address lies within 64 KiB of the
// stack pointer is the stack overflow; any other gives the access kind from the page-fault error
// bits (x86-64) and the accessed address. A signal sent by another process has no faulting access:
// it gives the sender's process id and no access parameters.
CrashException CrashExceptionFromSignal(int signal, const siginfo_t *info, const ucontext_t *context);

//-----------------------------------------------------------------------------
// [SECTION] Process-wide state and the handlers
//-----------------------------------------------------------------------------

// Longest crash file path, terminator included.
inline constexpr size_t kCrashPathCapacity = 4096;
// Date, "-", time and the four-character suffix that follow the prefix in every file name.
inline constexpr size_t kCrashNameTailLength = 8 + 1 + 6 + 4;
// The alternate signal stack of the installing thread.
inline constexpr size_t kCrashSignalStackSize = 0x10000;
// Room for the memory map, copied at install time and again at the fault.
inline constexpr size_t kCrashMemoryMapCapacity = 256 * 1024;

// Every fault signal the handlers take.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
inline constexpr int kCrashSignalCount = (int)(sizeof(kCrashSignals) / sizeof(kCrashSignals[0]));

// Written once by InstallCrashHandlers (the GPU text by SetCrashReportGpuText) and only read by
// the handlers, apart from the one-shot flag.
struct CrashReportState {
    char report_prefix[kCrashPathCapacity - kCrashNameTailLength]; // empty: no files are written
    char version[64];
    char gpu_text[256];
    uint32_t windows_build; // always 0 here: the build line is left out
    // 0 until the first fault, then the id of the thread that handles it: a later fault on that
    // thread is a fault inside the handler and only ends the process.
    std::atomic<uint32_t> one_shot;
    struct sigaction previous_actions[kCrashSignalCount];
    int64_t utc_offset_seconds; // local time minus UTC when the handlers were installed
    size_t memory_map_length;
    char memory_map[kCrashMemoryMapCapacity];
};

CrashReportState &GetCrashReportState();

// Creates the "crashes" folder of the user folder (with its parents) and fills the state; then
// installs the fault handlers on a 64 KiB alternate stack for the calling thread and the
// terminate handler. Without the folder the handlers are installed anyway and write no files.
void InstallCrashHandlers(const std::string &user_folder, const char *version);
// The GPU line of later reports; at most 255 characters are kept.
void SetCrashReportGpuText(const char *text);

// The handlers' common entry: returns HandleCrash's value.
int CrashExceptionFilter(const CrashException *exception);
// The terminate handler: an exception on its way out is the uncaught C++ exception, anything
// else the abort code.
void OnFatalSignal();
// Hands the abort code, with the caller's registers, to HandleCrash.
void RaiseFatalException();
// The first call writes the dump and the text report and prints the message to standard error;
// every call ends the process with exit code 3. `exception` may be null.
int HandleCrash(const CrashException *exception);

//-----------------------------------------------------------------------------
// [SECTION] Report files
//-----------------------------------------------------------------------------

struct CrashLocalTime {
    int32_t year;
    int32_t month, day, hour, minute, second;
};

// The civil time of a count of seconds since 1970-01-01 00:00 (no time zone applied).
CrashLocalTime CrashTimeFromSeconds(int64_t seconds);

// Writes prefix, date, "-", time and suffix into `out`, stopping at capacity - 1 characters.
// Returns the length written.
size_t BuildCrashFilePath(char *out, size_t capacity, const CrashLocalTime &time, const char *suffix);

// Longest text report: later text is cut off.
inline constexpr size_t kCrashReportMaxLength = 4095;

// The report's lines, each ending in "\r\n", into `out`; returns the length.
size_t ComposeCrashTextReport(const CrashException *exception, const char *dump_path, bool dump_written,
                              char *out, size_t capacity);
// Creates the report file and writes the composed report in one call; nothing happens when the
// file cannot be created.
void WriteCrashTextReport(const CrashException *exception, const char *report_path, const char *dump_path,
                          bool dump_written);

enum CrashDumpSectionKind : uint32_t {
    crash_dump_registers = 1,
    crash_dump_stack = 2,
    crash_dump_memory_map = 3,
};

struct CrashDumpHeader {
    char magic[8]; // "GMRDUMP"
    uint32_t format;
    uint32_t code;
    int32_t signal;
    int32_t signal_code;
    uint32_t thread_id;
    uint32_t process_id;
    uint64_t address;
    uint32_t parameter_count;
    uint32_t reserved;
    uint64_t parameters[2];
    int64_t time; // seconds since 1970, UTC
};

struct CrashDumpSection {
    uint32_t kind;
    uint32_t reserved;
    uint64_t address;
    uint64_t size;
};

inline constexpr char kCrashDumpMagic[8] = {'G', 'M', 'R', 'D', 'U', 'M', 'P', 0};

// Finds the newest ".dmp" in the "crashes" folder of the user folder; true with its path and file
// name when its name differs from `last_seen_name`.
bool FindNewCrashDump(const std::string &user_folder, const std::string &last_seen_name, std::string *dump_path,
                      std::string *dump_name);

// What one file may put into a report's zip, and all of them together (bytes before compression):
// a dump's header, registers, stack and memory map take well under a megabyte, so a larger file
// (a sparse or runaway dump, a long renderer log) gives only its start.
inline constexpr uint64_t kCrashZipFileShare = 8ull << 20;
inline constexpr uint64_t kCrashZipWholeShare = 16ull << 20;

// Packs the dump, its ".txt" report and the extra files (each under its file name, deflate level 1,
// at most kCrashZipFileShare of each and kCrashZipWholeShare of them all, in that order) into the
// dump's path with the extension ".zip". A zip already there is kept as it is. Links and anything
// but regular files are left out (a missing dump leaves no zip). The zip is written as a
// temporary beside it and renamed when whole. `stop`, when set, cuts the packing short at its next
// read. False when the archive was not written: nothing of it is left behind.
bool ZipCrashReport(const std::string &dump_path, const std::vector<std::string> &extra_files,
                    std::string *zip_path, const std::atomic<bool> *stop = nullptr);

//-----------------------------------------------------------------------------
// [SECTION] Packing in the background
//-----------------------------------------------------------------------------

enum CrashPackingState : uint8_t {
    crash_packing_idle,    // nothing to pack, or the outcome was taken
    crash_packing_running, // the thread packs
    crash_packing_done,    // the thread has ended; the outcome waits for the main thread
};

// The start's crash report packed into its zip on a thread of its own, so that neither the first
// frame nor a close waits for it; one for the process, like the handlers' state. The main thread
// fills the request, starts the thread and, once `state` says done, joins it and gives the outcome
// to the editor; the thread writes the outcome and ends by storing `state` last. A close sets
// `stop`, which cuts the packing short, and joins.
struct CrashPackingJob {
    std::atomic<CrashPackingState> state{crash_packing_idle};
    std::atomic<bool> stop{false};
    std::thread thread;
    // ---- the request ----
    std::string dump_path;
    std::vector<std::string> extra_files;
    // ---- the outcome ----
    bool written = false;
    std::string zip_path;

    CrashPackingJob() = default;
    CrashPackingJob(const CrashPackingJob &) = delete;
    CrashPackingJob &operator=(const CrashPackingJob &) = delete;
    // A process that ends while the packing runs abandons it.
    ~CrashPackingJob() { Stop(); }
    // Cuts the packing short and waits for its thread, which then ends at its next read; no zip is
    // left of it. The outcome is dropped.
    void Stop();
};

CrashPackingJob &GetCrashPackingJob();

// The packing of the crash report has not been given to the editor yet (its notice waits for it).
bool CrashReportPacking();
// Once per frame: a finished packing is joined and its zip made the report the notice names.
void UpdateCrashPacking(Editor &editor);

//-----------------------------------------------------------------------------
// [SECTION] Start-up check and the crash notice
//-----------------------------------------------------------------------------

inline constexpr const char *kCrashNoticeTitle = "GmrEditor crashed last time it ran";
inline constexpr const char *kOpenCrashReportFolderLabel = "Open Crash Report Folder";
inline constexpr uint32_t kCrashNoticeExtraMilliseconds = 3600000;

// The crash notice as it is posted: a timed notification with the crash-folder button.
struct CrashNotice {
    std::string title;
    std::string text;
    uint32_t extra_milliseconds;
    bool show_crash_folder;
};

// The notice's text for the report the start-up check found.
std::string ComposeCrashNoticeText(const Editor &editor);

// Posts a composed notice: as a notification unless a test puts its own poster here; null puts
// the notification poster back.
typedef void (*CrashNoticePoster)(Editor &editor, const CrashNotice &notice);
void SetCrashNoticePoster(CrashNoticePoster poster);

// The start-up check: a new dump is announced once. Sets the crash-report fields, starts packing
// the dump with `crash_extra_files` in the background, stores "last_crash_report_seen" and writes
// the settings file. True when a new dump was found.
bool CheckForCrashReport(Editor &editor);
// Called each interface frame: takes a finished packing; then with a notice pending, the packing
// taken and no file job pending, posts it once through the poster. True when it was posted.
bool PostPendingCrashNotice(Editor &editor);

} // namespace gmr_editor
