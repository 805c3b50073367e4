// Crash handling and crash reports.
//
// Index
//   [SECTION] Signal-safe text
//   [SECTION] Exception codes and the fault record
//   [SECTION] Memory map and modules
//   [SECTION] Installing the handlers
//   [SECTION] The fault path
//   [SECTION] Report files
//   [SECTION] Dump file
//   [SECTION] Finding and archiving reports
//   [SECTION] Packing in the background
//   [SECTION] Start-up check and the crash notice

#include "editor/files/crash_report.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include <zip.h>

#include "editor/shell/editor.h"
#include "editor/ui/notifications.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Signal-safe text
//-----------------------------------------------------------------------------

namespace {

// Appends into a fixed buffer, always terminated, silently cut at capacity - 1 characters. Used
// on the fault path, so it formats numbers itself.
struct FixedText {
    char *data;
    size_t capacity;
    size_t length = 0;

    FixedText(char *buffer, size_t size) : data(buffer), capacity(size)
    {
        if (capacity) data[0] = 0;
    }
    void Append(const char *text, size_t count)
    {
        for (size_t i = 0; i < count && length + 1 < capacity; ++i) data[length++] = text[i];
        if (capacity) data[length] = 0;
    }
    void Append(const char *text) { Append(text, strlen(text)); }
    void AppendHex(uint64_t value, int min_digits = 1)
    {
        char digits[16];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value);
        for (int i = count; i < min_digits; ++i) Append("0", 1);
        while (count) Append(&digits[--count], 1);
    }
    void AppendDecimal(uint64_t value, int min_digits = 1)
    {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = (char)('0' + value % 10);
            value /= 10;
        } while (value);
        for (int i = count; i < min_digits; ++i) Append("0", 1);
        while (count) Append(&digits[--count], 1);
    }
};

bool WriteAll(int file, const void *data, size_t size)
{
    const char *bytes = (const char *)data;
    while (size) {
        ssize_t written = write(file, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Exception codes and the fault record
//-----------------------------------------------------------------------------

const char *CrashExceptionName(uint32_t code)
{
    switch (code) {
    case crash_code_misaligned: return "DATATYPE_MISALIGNMENT";
    case crash_code_breakpoint: return "BREAKPOINT";
    case crash_code_access_violation: return "ACCESS_VIOLATION";
    case crash_code_in_page_error: return "IN_PAGE_ERROR";
    case crash_code_illegal_instruction: return "ILLEGAL_INSTRUCTION";
    case crash_code_array_bounds: return "ARRAY_BOUNDS_EXCEEDED";
    case crash_code_float_divide_by_zero: return "FLT_DIVIDE_BY_ZERO";
    case crash_code_float_invalid: return "FLT_INVALID_OPERATION";
    case crash_code_int_divide_by_zero: return "INT_DIVIDE_BY_ZERO";
    case crash_code_privileged: return "PRIV_INSTRUCTION";
    case crash_code_stack_overflow: return "STACK_OVERFLOW";
    case crash_code_abort: return "ABORT/TERMINATE (no SEH exception)";
    case crash_code_cpp_exception: return "uncaught C++ exception";
    default: return "UNKNOWN";
    }
}

namespace {

// A segmentation fault this close to the stack pointer ran into the stack's guard: large frames
// and stack probes touch up to a few pages away from it.
constexpr uint64_t kStackGuardReach = 0x10000;

// x86-64 page-fault error bits and the trap number of a page fault.
constexpr uint64_t kPageFaultWrite = 1u << 1;
constexpr uint64_t kPageFaultFetch = 1u << 4;
constexpr uint64_t kPageFaultTrap = 14;

enum ContextRegisterName { context_instruction, context_stack_pointer };

// 0 without a context, and off x86-64.
uint64_t ContextRegister(const ucontext_t *context, ContextRegisterName name)
{
#if defined(__x86_64__)
    if (!context) return 0;
    return (uint64_t)context->uc_mcontext.gregs[name == context_instruction ? REG_RIP : REG_RSP];
#else
    (void)context;
    (void)name;
    return 0;
#endif
}

uint64_t AccessKind(const ucontext_t *context)
{
#if defined(__x86_64__)
    if (!context || (uint64_t)context->uc_mcontext.gregs[REG_TRAPNO] != kPageFaultTrap) return crash_access_unknown;
    uint64_t error = (uint64_t)context->uc_mcontext.gregs[REG_ERR];
    if (error & kPageFaultFetch) return crash_access_execute;
    return (error & kPageFaultWrite) ? crash_access_write : crash_access_read;
#else
    (void)context;
    return crash_access_unknown;
#endif
}

} // namespace

CrashException CrashExceptionFromSignal(int signal, const siginfo_t *info, const ucontext_t *context)
{
    CrashException exception;
    exception.signal = signal;
    exception.signal_code = info ? info->si_code : 0;
    exception.context = context;
    exception.signal_info = info;
    exception.address = ContextRegister(context, context_instruction);
    uint64_t fault_address = info ? (uint64_t)(uintptr_t)info->si_addr : 0;
    int code = exception.signal_code;
    // A code of 0 or below is a signal some process sent (SI_USER, SI_QUEUE, SI_TKILL...): its
    // record holds the sender's id where a fault's holds the address. The program's own abort()
    // sends SIGABRT to itself that way, which is no news.
    const bool sent = info && code <= 0;
    if (sent && info->si_pid != getpid()) exception.sender_pid = info->si_pid;
    switch (signal) {
    case SIGSEGV: {
        if (sent) {
            exception.code = crash_code_access_violation;
            break;
        }
        uint64_t stack = ContextRegister(context, context_stack_pointer);
        bool near_stack = stack && code > 0 && fault_address + kStackGuardReach >= stack &&
                          fault_address <= stack + kStackGuardReach;
        if (near_stack) {
            exception.code = crash_code_stack_overflow;
        } else {
            exception.code = crash_code_access_violation;
            exception.parameter_count = 2;
            exception.parameters[0] = AccessKind(context);
            exception.parameters[1] = fault_address;
        }
        break;
    }
    case SIGBUS: exception.code = code == BUS_ADRALN ? crash_code_misaligned : crash_code_in_page_error; break;
    case SIGFPE:
        switch (code) {
        case FPE_FLTDIV: exception.code = crash_code_float_divide_by_zero; break;
        case FPE_FLTINV:
        case FPE_FLTOVF:
        case FPE_FLTUND:
        case FPE_FLTRES: exception.code = crash_code_float_invalid; break;
        case FPE_FLTSUB: exception.code = crash_code_array_bounds; break;
        default: exception.code = crash_code_int_divide_by_zero; break;
        }
        break;
    case SIGILL:
        exception.code = (code == ILL_PRVOPC || code == ILL_PRVREG) ? crash_code_privileged
                                                                    : crash_code_illegal_instruction;
        break;
    case SIGTRAP: exception.code = crash_code_breakpoint; break;
    default: exception.code = crash_code_abort; break;
    }
    return exception;
}

//-----------------------------------------------------------------------------
// [SECTION] Memory map and modules
//-----------------------------------------------------------------------------

CrashReportState &GetCrashReportState()
{
    // Constant-initialised: the handlers never run a guarded first-use initialisation.
    constinit static CrashReportState state{};
    return state;
}

namespace {

// The map read again at the fault, so that libraries loaded after start-up (the Vulkan driver)
// still name their module; the install-time copy stands in when /proc cannot be read then.
char fault_memory_map[kCrashMemoryMapCapacity];

size_t ReadMemoryMap(char *out, size_t capacity)
{
    int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    size_t length = 0;
    while (length + 1 < capacity) {
        ssize_t count = read(file, out + length, capacity - 1 - length);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        length += (size_t)count;
    }
    close(file);
    // A map cut in the middle of a line keeps only its whole lines.
    while (length && out[length - 1] != '\n') --length;
    out[length] = 0;
    return length;
}

struct MapLine {
    uint64_t start, end;
    const char *path;
    size_t path_length;
};

uint64_t ParseHex(const char *&cursor, const char *end)
{
    uint64_t value = 0;
    for (; cursor < end; ++cursor) {
        char c = *cursor;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value << 4 | (uint64_t)digit;
    }
    return value;
}

// "start-end perms offset device inode   path": false at the end of the text.
bool NextMapLine(const char *&cursor, const char *end, MapLine *line)
{
    if (cursor >= end) return false;
    const char *line_end = cursor;
    while (line_end < end && *line_end != '\n') ++line_end;
    const char *p = cursor;
    line->start = ParseHex(p, line_end);
    if (p < line_end && *p == '-') ++p;
    line->end = ParseHex(p, line_end);
    for (int field = 0; field < 4; ++field) {
        while (p < line_end && *p == ' ') ++p;
        while (p < line_end && *p != ' ') ++p;
    }
    while (p < line_end && *p == ' ') ++p;
    line->path = p;
    line->path_length = (size_t)(line_end - p);
    cursor = line_end < end ? line_end + 1 : end;
    return true;
}

struct ModuleAt {
    const char *path = nullptr; // null: the address lies in no file mapping
    size_t path_length = 0;
    uint64_t base = 0;
};

// The file mapped at `address`; its base is its lowest mapping.
ModuleAt FindModule(const char *map, size_t length, uint64_t address)
{
    ModuleAt module;
    const char *end = map + length;
    MapLine line;
    for (const char *cursor = map; NextMapLine(cursor, end, &line);) {
        if (address >= line.start && address < line.end) {
            if (line.path_length && line.path[0] == '/') {
                module.path = line.path;
                module.path_length = line.path_length;
            }
            break;
        }
    }
    if (!module.path) return module;
    for (const char *cursor = map; NextMapLine(cursor, end, &line);) {
        if (line.path_length == module.path_length && memcmp(line.path, module.path, line.path_length) == 0) {
            module.base = line.start;
            break;
        }
    }
    return module;
}

const char *CurrentMemoryMap(size_t *length)
{
    CrashReportState &state = GetCrashReportState();
    size_t fresh = ReadMemoryMap(fault_memory_map, sizeof(fault_memory_map));
    if (fresh) {
        *length = fresh;
        return fault_memory_map;
    }
    *length = state.memory_map_length;
    return state.memory_map;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Installing the handlers
//-----------------------------------------------------------------------------

namespace {

alignas(16) char signal_stack[kCrashSignalStackSize];

void OnCrashSignal(int signal, siginfo_t *info, void *context)
{
    CrashException exception = CrashExceptionFromSignal(signal, info, (const ucontext_t *)context);
    CrashExceptionFilter(&exception);
}

// A handler that was there before ours sees the fault too, once the report is written.
void CallPreviousHandler(const CrashException *exception)
{
    if (!exception || !exception->signal) return;
    CrashReportState &state = GetCrashReportState();
    for (int i = 0; i < kCrashSignalCount; ++i) {
        if (kCrashSignals[i] != exception->signal) continue;
        const struct sigaction &previous = state.previous_actions[i];
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction && previous.sa_sigaction != OnCrashSignal)
                previous.sa_sigaction(exception->signal, (siginfo_t *)exception->signal_info,
                                      (void *)exception->context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
            previous.sa_handler(exception->signal);
        }
    }
}

// The "crashes" folder of a user folder, without a trailing separator.
std::string CrashesFolder(const std::string &user_folder)
{
    std::string folder = user_folder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder + "crashes";
}

// Everything the folder and version give the file names: the prefix, or "" when the folder
// could not be made or the names would not fit.
void PrepareReportPrefix(CrashReportState &state, const std::string &user_folder, const char *version)
{
    state.report_prefix[0] = 0;
    std::string folder = CrashesFolder(user_folder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) return;
    std::string prefix = folder + "/GmrEditor-";
    for (const char *c = version; *c; ++c) {
        bool kept = (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
        prefix += kept ? *c : '_';
    }
    prefix += '-';
    if (prefix.size() < sizeof(state.report_prefix)) memcpy(state.report_prefix, prefix.c_str(), prefix.size() + 1);
}

} // namespace

void InstallCrashHandlers(const std::string &user_folder, const char *version)
{
    CrashReportState &state = GetCrashReportState();
    if (!version) version = "";
    PrepareReportPrefix(state, user_folder, version);
    state.windows_build = 0;
    FixedText kept_version(state.version, sizeof(state.version));
    kept_version.Append(version);

    time_t now = time(nullptr);
    struct tm local {};
    state.utc_offset_seconds = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
    state.memory_map_length = ReadMemoryMap(state.memory_map, sizeof(state.memory_map));

    // The handler needs a stack of its own to report a stack overflow.
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof(signal_stack);
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    // No signal is deferred while the handler runs: a fault inside it enters it again and ends
    // the process instead of hanging or being killed by the kernel.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i) {
        struct sigaction previous {};
        sigaction(kCrashSignals[i], &action, &previous);
        bool ours = (previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == OnCrashSignal;
        if (!ours) state.previous_actions[i] = previous;
    }
    std::set_terminate(OnFatalSignal);
}

void SetCrashReportGpuText(const char *text)
{
    CrashReportState &state = GetCrashReportState();
    FixedText gpu(state.gpu_text, sizeof(state.gpu_text));
    gpu.Append(text ? text : "");
}

//-----------------------------------------------------------------------------
// [SECTION] The fault path
//-----------------------------------------------------------------------------

namespace {

// Fault-path buffers: only the first fault's thread uses them.
char dump_path[kCrashPathCapacity];
char report_path[kCrashPathCapacity];
char message[2 * kCrashPathCapacity];
char report_text[kCrashReportMaxLength + 1];

bool WriteCrashDump(int file, const CrashException *exception, int64_t seconds);

// How long a second faulting thread waits for the first to finish its report before it ends
// the process itself.
constexpr int kWaitForReportSteps = 1000;
constexpr long kWaitStepNanoseconds = 10 * 1000 * 1000;

} // namespace

int CrashExceptionFilter(const CrashException *exception) { return HandleCrash(exception); }

void OnFatalSignal()
{
    if (std::current_exception()) {
        CrashException exception;
        exception.code = crash_code_cpp_exception;
        exception.address = (uint64_t)(uintptr_t)__builtin_return_address(0);
        ucontext_t context;
        if (getcontext(&context) == 0) exception.context = &context;
        HandleCrash(&exception);
    }
    RaiseFatalException();
}

void RaiseFatalException()
{
    CrashException exception;
    exception.code = crash_code_abort;
    ucontext_t context;
    if (getcontext(&context) == 0) exception.context = &context;
    HandleCrash(&exception);
}

int HandleCrash(const CrashException *exception)
{
    CrashReportState &state = GetCrashReportState();
    uint32_t self = CurrentThreadId();
    uint32_t expected = 0;
    if (!state.one_shot.compare_exchange_strong(expected, self)) {
        // A fault inside the handler ends the process at once. A fault on another thread waits
        // for the first thread, which ends the process once its report is complete.
        if (expected != self) {
            struct timespec step = {0, kWaitStepNanoseconds};
            for (int i = 0; i < kWaitForReportSteps; ++i) nanosleep(&step, nullptr);
        }
        _exit(3);
    }

    bool dump_written = false;
    dump_path[0] = 0;
    if (state.report_prefix[0]) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        CrashLocalTime local = CrashTimeFromSeconds((int64_t)now.tv_sec + state.utc_offset_seconds);
        BuildCrashFilePath(dump_path, sizeof(dump_path), local, ".dmp");
        BuildCrashFilePath(report_path, sizeof(report_path), local, ".txt");
        int file = open(dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) {
            dump_written = WriteCrashDump(file, exception, (int64_t)now.tv_sec);
            if (close(file) != 0) dump_written = false;
            if (!dump_written) unlink(dump_path);
        }
        WriteCrashTextReport(exception, report_path, dump_path, dump_written);
    }

    CallPreviousHandler(exception);

    FixedText text(message, sizeof(message));
    text.Append("GmrEditor has crashed and needs to close.\r\n\r\n");
    if (dump_written) {
        text.Append("A crash report was saved to:\r\n");
        text.Append(dump_path);
        text.Append("\r\n\r\nNext time you start GmrEditor it will offer to show you the report so you can email it "
                    "over - it would really help to get this fixed.");
    } else {
        text.Append("A crash report could not be saved. Please email ");
        text.Append(kSupportAddress);
        text.Append(" with a note about what you were doing when this happened.");
    }
    text.Append("\n");
    WriteAll(STDERR_FILENO, text.data, text.length);
    _exit(3);
}

//-----------------------------------------------------------------------------
// [SECTION] Report files
//-----------------------------------------------------------------------------

CrashLocalTime CrashTimeFromSeconds(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from a day count, in 400-year eras that start on 1 March so that the leap day
    // ends each year.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t month_index = (5 * day_of_year + 2) / 153; // 0 is March
    CrashLocalTime time;
    time.day = (int32_t)(day_of_year - (153 * month_index + 2) / 5 + 1);
    time.month = (int32_t)(month_index < 10 ? month_index + 3 : month_index - 9);
    time.year = (int32_t)(year_of_era + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = (int32_t)(rest / 3600);
    time.minute = (int32_t)(rest / 60 % 60);
    time.second = (int32_t)(rest % 60);
    return time;
}

size_t BuildCrashFilePath(char *out, size_t capacity, const CrashLocalTime &time, const char *suffix)
{
    if (!out || !capacity) return 0;
    FixedText path(out, capacity);
    path.Append(GetCrashReportState().report_prefix);
    path.AppendDecimal((uint64_t)time.year, 4);
    path.AppendDecimal((uint64_t)time.month, 2);
    path.AppendDecimal((uint64_t)time.day, 2);
    path.Append("-");
    path.AppendDecimal((uint64_t)time.hour, 2);
    path.AppendDecimal((uint64_t)time.minute, 2);
    path.AppendDecimal((uint64_t)time.second, 2);
    path.Append(suffix ? suffix : "");
    return path.length;
}

size_t ComposeCrashTextReport(const CrashException *exception, const char *dump_path, bool dump_written, char *out,
                              size_t capacity)
{
    CrashReportState &state = GetCrashReportState();
    FixedText report(out, capacity);
    report.Append("GmrEditor crash report\r\n");
    report.Append("Version: ");
    report.Append(state.version);
    report.Append("\r\n");
    if (state.windows_build) {
        report.Append("Windows build: ");
        report.AppendDecimal(state.windows_build);
        report.Append("\r\n");
    }
    if (state.gpu_text[0]) {
        report.Append("GPU: ");
        report.Append(state.gpu_text);
        report.Append("\r\n");
    }
    report.Append("Crashing thread: ");
    report.AppendDecimal(CurrentThreadId());
    report.Append("\r\n");
    if (exception) {
        report.Append("Exception: 0x");
        report.AppendHex(exception->code, 8);
        report.Append(" (");
        report.Append(CrashExceptionName(exception->code));
        report.Append(")\r\n");
        if (exception->sender_pid > 0) {
            report.Append("Signal: ");
            report.AppendDecimal((uint64_t)exception->signal);
            report.Append(" sent by another process (pid ");
            report.AppendDecimal((uint64_t)exception->sender_pid);
            report.Append("), not a fault of this program\r\n");
        }
        if (exception->code == crash_code_abort) {
            report.Append("Address: n/a - see the dump's call stack\r\n");
        } else {
            report.Append("Address: 0x");
            report.AppendHex(exception->address);
            report.Append("\r\n");
            size_t map_length = 0;
            const char *map = CurrentMemoryMap(&map_length);
            ModuleAt module = FindModule(map, map_length, exception->address);
            if (module.path) {
                const char *name = module.path;
                for (size_t i = 0; i < module.path_length; ++i)
                    if (module.path[i] == '/') name = module.path + i + 1;
                size_t name_length = module.path_length - (size_t)(name - module.path);
                if (name_length >= 1 && name_length <= 259) {
                    report.Append("Module: ");
                    report.Append(name, name_length);
                    report.Append("+0x");
                    report.AppendHex(exception->address - module.base);
                    report.Append("\r\n");
                }
            }
            if (exception->code == crash_code_access_violation && exception->parameter_count > 1) {
                report.Append("Access: ");
                switch (exception->parameters[0]) {
                case crash_access_read: report.Append("read from 0x"); break;
                case crash_access_write: report.Append("write to 0x"); break;
                case crash_access_execute: report.Append("execute at 0x"); break;
                default: report.Append("unknown at 0x"); break;
                }
                report.AppendHex(exception->parameters[1]);
                report.Append("\r\n");
            }
        }
    }
    report.Append("Minidump: ");
    report.Append(dump_written ? dump_path : "NOT WRITTEN");
    report.Append("\r\n");
    return report.length;
}

void WriteCrashTextReport(const CrashException *exception, const char *report_path, const char *dump_path,
                          bool dump_written)
{
    int file = open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return;
    size_t length = ComposeCrashTextReport(exception, dump_path, dump_written, report_text, sizeof(report_text));
    bool written = WriteAll(file, report_text, length);
    if (close(file) != 0) written = false;
    // A full disk leaves an empty or cut report, which the next start would announce as a crash
    // report: none is better.
    if (!written) unlink(report_path);
}

//-----------------------------------------------------------------------------
// [SECTION] Dump file
//-----------------------------------------------------------------------------

namespace {

// Stack bytes kept above the stack pointer.
constexpr uint64_t kDumpStackBytes = 128 * 1024;
constexpr uint64_t kPageSize = 4096;

bool WriteSection(int file, uint32_t kind, uint64_t address, const void *data, uint64_t size)
{
    CrashDumpSection section{kind, 0, address, size};
    return WriteAll(file, &section, sizeof(section)) && WriteAll(file, data, size);
}

// Writes page by page from the stack pointer up, until the first page that cannot be read
// (write(2) reports it as EFAULT instead of faulting), then puts the real size in the section.
bool WriteStack(int file, uint64_t stack_pointer)
{
    // The red zone below the stack pointer, unless it lies on another page: at a stack overflow
    // that page is the guard.
    uint64_t page = stack_pointer & ~(kPageSize - 1);
    uint64_t from = stack_pointer >= page + 128 ? stack_pointer - 128 : page;
    off_t header_at = lseek(file, 0, SEEK_CUR);
    if (header_at < 0) return false;
    CrashDumpSection section{crash_dump_stack, 0, from, 0};
    if (!WriteAll(file, &section, sizeof(section))) return false;
    uint64_t cursor = from;
    uint64_t limit = from + kDumpStackBytes;
    while (cursor < limit) {
        uint64_t page_end = (cursor | (kPageSize - 1)) + 1;
        uint64_t count = (page_end < limit ? page_end : limit) - cursor;
        ssize_t written = write(file, (const void *)(uintptr_t)cursor, count);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EFAULT) break;
        if (written <= 0) return false;
        cursor += (uint64_t)written;
    }
    section.size = cursor - from;
    return lseek(file, header_at, SEEK_SET) == header_at && WriteAll(file, &section, sizeof(section)) &&
           lseek(file, 0, SEEK_END) >= 0;
}

bool WriteCrashDump(int file, const CrashException *exception, int64_t seconds)
{
    CrashDumpHeader header{};
    memcpy(header.magic, kCrashDumpMagic, sizeof(header.magic));
    header.format = 1;
    header.thread_id = CurrentThreadId();
    header.process_id = (uint32_t)getpid();
    header.time = seconds;
    const ucontext_t *context = nullptr;
    if (exception) {
        header.code = exception->code;
        header.signal = exception->signal;
        header.signal_code = exception->signal_code;
        header.address = exception->address;
        header.parameter_count = exception->parameter_count;
        header.parameters[0] = exception->parameters[0];
        header.parameters[1] = exception->parameters[1];
        context = exception->context;
    }
    if (!WriteAll(file, &header, sizeof(header))) return false;
    uint64_t stack_pointer = (uint64_t)(uintptr_t)&header;
    if (context) {
#if defined(__x86_64__)
        const void *registers = context->uc_mcontext.gregs;
        uint64_t register_bytes = sizeof(context->uc_mcontext.gregs);
#else
        const void *registers = &context->uc_mcontext;
        uint64_t register_bytes = sizeof(context->uc_mcontext);
#endif
        if (!WriteSection(file, crash_dump_registers, 0, registers, register_bytes)) return false;
        uint64_t context_stack = ContextRegister(context, context_stack_pointer);
        if (context_stack) stack_pointer = context_stack;
    }
    if (!WriteStack(file, stack_pointer)) return false;
    size_t map_length = 0;
    const char *map = CurrentMemoryMap(&map_length);
    return WriteSection(file, crash_dump_memory_map, 0, map, map_length);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Finding and archiving reports
//-----------------------------------------------------------------------------

namespace {

// The path with the extension of its file-name part replaced (or added).
std::string ReplaceExtension(const std::string &path, const char *extension)
{
    size_t name_start = path.find_last_of("/\\");
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    size_t dot = path.rfind('.');
    size_t stem_end = dot != std::string::npos && dot >= name_start ? dot : path.size();
    return path.substr(0, stem_end) + extension;
}

bool IsRegularFile(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

bool FindNewCrashDump(const std::string &user_folder, const std::string &last_seen_name, std::string *dump_path,
                      std::string *dump_name)
{
    // The crash folder and its dumps are the editor's own: a link in the folder's place or among
    // the dumps is not followed, and nothing but a regular file counts as a dump.
    std::error_code error;
    const std::string folder = CrashesFolder(user_folder);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) return false;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return false;
    std::filesystem::path newest;
    std::filesystem::file_time_type newest_time{};
    bool found = false;
    for (const std::filesystem::directory_entry &entry : entries) {
        if (!std::filesystem::is_regular_file(entry.symlink_status(error))) continue;
        std::string name = entry.path().filename().string();
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.compare(dot, std::string::npos, ".dmp") != 0) continue;
        // The entry is no link: its own time, never a target's.
        std::filesystem::file_time_type time = entry.last_write_time(error);
        if (error) continue;
        if (!found || time > newest_time) {
            newest = entry.path();
            newest_time = time;
            found = true;
        }
    }
    if (!found) return false;
    std::string name = newest.filename().string();
    if (name == last_seen_name) return false;
    if (dump_path) *dump_path = newest.string();
    if (dump_name) *dump_name = name;
    return true;
}

namespace {

// One file of a report as the zip reads it: the start of the file, up to its share, read straight
// from the descriptor it was opened by. A set `stop` fails the next read, which fails the zip's
// close: the packing then ends at once and libzip removes its temporary.
struct ZipFileSource {
    int file = -1;
    uint64_t share = 0; // the bytes given to the zip
    uint64_t read = 0;
    time_t modified = 0;
    const std::atomic<bool> *stop = nullptr;
    zip_error_t error;
};

zip_int64_t ReadZipFileSource(void *user_data, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    ZipFileSource &source = *(ZipFileSource *)user_data;
    switch (command) {
    case ZIP_SOURCE_OPEN:
        if (lseek(source.file, 0, SEEK_SET) != 0) {
            zip_error_set(&source.error, ZIP_ER_SEEK, errno);
            return -1;
        }
        source.read = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        if (source.stop && source.stop->load(std::memory_order_relaxed)) {
            zip_error_set(&source.error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        const uint64_t wanted = std::min<uint64_t>(length, source.share - source.read);
        uint64_t count = 0;
        while (count < wanted) {
            const ssize_t got = ::read(source.file, (char *)data + count, wanted - count);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                zip_error_set(&source.error, ZIP_ER_READ, errno);
                return -1;
            }
            if (got == 0) break; // the file got shorter: what is there is packed
            count += (uint64_t)got;
        }
        source.read += count;
        return (zip_int64_t)count;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t *stat = (zip_stat_t *)data;
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        stat->size = source.share;
        stat->mtime = source.modified;
        return sizeof(*stat);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source.error, data, length);
    case ZIP_SOURCE_FREE:
        close(source.file);
        zip_error_fini(&source.error);
        delete &source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&source.error, ZIP_ER_INVAL, 0); return -1;
    }
}

// Adds the start of the file at `path`, at most the smaller of its share and what `room` has left,
// and takes that from `room`. A link, a pipe or a device is never opened through (nor waited on),
// and a file nothing of which fits is left out.
bool AddZipFile(zip_t *archive, const std::string &path, uint64_t *room, const std::atomic<bool> *stop)
{
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);
        return false;
    }
    const uint64_t share = std::min({(uint64_t)status.st_size, kCrashZipFileShare, *room});
    // Nothing of it fits: an empty entry would only look like an empty file.
    if (share == 0 && status.st_size > 0) {
        close(file);
        return false;
    }
    ZipFileSource *data = new ZipFileSource;
    data->file = file;
    data->share = share;
    data->modified = status.st_mtim.tv_sec;
    data->stop = stop;
    zip_error_init(&data->error);
    zip_source_t *source = zip_source_function(archive, ReadZipFileSource, data);
    if (!source) {
        ReadZipFileSource(data, nullptr, 0, ZIP_SOURCE_FREE);
        return false;
    }
    zip_int64_t index = zip_file_add(archive, FileNameFromPath(path.c_str()).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    *room -= data->share;
    return zip_set_file_compression(archive, (zip_uint64_t)index, ZIP_CM_DEFLATE, 1) == 0;
}

} // namespace

bool ZipCrashReport(const std::string &dump_path, const std::vector<std::string> &extra_files,
                    std::string *zip_path, const std::atomic<bool> *stop)
{
    if (dump_path.empty()) return false;
    std::string path = ReplaceExtension(dump_path, ".zip");
    if (IsRegularFile(path)) {
        if (zip_path) *zip_path = path;
        return true;
    }
    int error = 0;
    // libzip writes the archive into a temporary beside `path` and renames it when it is whole.
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) return false;
    uint64_t room = kCrashZipWholeShare;
    if (!AddZipFile(archive, dump_path, &room, stop)) {
        zip_discard(archive);
        return false;
    }
    AddZipFile(archive, ReplaceExtension(dump_path, ".txt"), &room, stop);
    for (const std::string &extra : extra_files)
        if (!extra.empty()) AddZipFile(archive, extra, &room, stop);
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    if (zip_path) *zip_path = path;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Packing in the background
//-----------------------------------------------------------------------------

void CrashPackingJob::Stop()
{
    stop.store(true);
    if (thread.joinable()) thread.join();
    state.store(crash_packing_idle);
}

CrashPackingJob &GetCrashPackingJob()
{
    static CrashPackingJob job;
    return job;
}

bool CrashReportPacking() { return GetCrashPackingJob().state.load() != crash_packing_idle; }

namespace {

void StartCrashPacking(Editor &editor, const std::string &dump_path)
{
    CrashPackingJob &job = GetCrashPackingJob();
    job.Stop();
    job.stop.store(false);
    job.dump_path = dump_path;
    job.extra_files = editor.crash_extra_files;
    job.written = false;
    job.zip_path.clear();
    job.state.store(crash_packing_running);
    job.thread = std::thread([&job] {
        job.written = ZipCrashReport(job.dump_path, job.extra_files, &job.zip_path, &job.stop);
        job.state.store(crash_packing_done);
    });
}

} // namespace

void UpdateCrashPacking(Editor &editor)
{
    CrashPackingJob &job = GetCrashPackingJob();
    if (job.state.load() != crash_packing_done) return;
    job.thread.join();
    if (job.written) {
        editor.crash_zip_written = 1;
        editor.crash_report_path = job.zip_path;
        editor.crash_report_name = FileNameFromPath(job.zip_path.c_str()).c_str();
    }
    job.state.store(crash_packing_idle);
}

//-----------------------------------------------------------------------------
// [SECTION] Start-up check and the crash notice
//-----------------------------------------------------------------------------

namespace {

CrashNoticePoster crash_notice_poster = PostCrashNoticeAsNotification;

} // namespace

void SetCrashNoticePoster(CrashNoticePoster poster)
{
    crash_notice_poster = poster ? poster : PostCrashNoticeAsNotification;
}

std::string ComposeCrashNoticeText(const Editor &editor)
{
    std::string text = "Sorry about that. A crash report was saved that would really help track down what went "
                       "wrong.\n\nPlease email ";
    text += editor.crash_report_name;
    text += " to ";
    text += kSupportAddress;
    text += " along with a note about what you were doing at the time.";
    if (!editor.crash_zip_written) text += " Send the .txt file next to it as well.";
    text += "\n\nThanks for testing!";
    return text;
}

bool CheckForCrashReport(Editor &editor)
{
    const char *last_seen = gmr__get_setting_string(&editor.settings, "last_crash_report_seen");
    std::string dump_path, dump_name;
    if (!FindNewCrashDump(editor.user_folder, last_seen ? last_seen : "", &dump_path, &dump_name)) return false;
    editor.crash_report_found = 1;
    editor.crash_notice_pending = 1;
    editor.crash_report_path = dump_path;
    editor.crash_report_name = dump_name;
    editor.crash_dump_name = dump_name;
    editor.crash_zip_written = 0;
    StartCrashPacking(editor, dump_path);
    gmr_SetDataEntryString(&editor.settings, "last_crash_report_seen", dump_name.c_str());
    gmr_SaveSettingsFile(&editor.settings, editor.config_path.c_str());
    return true;
}

bool PostPendingCrashNotice(Editor &editor)
{
    UpdateCrashPacking(editor);
    if (!editor.crash_notice_pending || editor.file_job.Pending() || CrashReportPacking() || !crash_notice_poster)
        return false;
    editor.crash_notice_pending = 0;
    CrashNotice notice{kCrashNoticeTitle, ComposeCrashNoticeText(editor), kCrashNoticeExtraMilliseconds, true};
    crash_notice_poster(editor, notice);
    return true;
}

} // namespace gmr_editor
