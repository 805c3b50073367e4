// Crash handling: real faults run in forked children whose report files, message and exit code
// the parent checks; the start-up check archives the newest dump and announces it once; the
// opener is a recording stub.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zip.h>

#include "editor/files/crash_report.h"
#include "editor/files/opener.h"
#include "editor_fixture.h"

using namespace gmr_editor;

namespace {

constexpr const char *kVersion = "1.2 beta/3";
constexpr const char *kNamePattern = "GmrEditor-1_2_beta_3-[0-9]{8}-[0-9]{6}";

// Values the compiler cannot see through, so that each fault happens at run time.
volatile uintptr_t zero_address = 0;
volatile int zero_divisor = 0;
volatile int sink = 0;
volatile int recursion_limit = -1;

struct CrashRun {
    int exit_code = -1; // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it otherwise
    std::string error_output;
    pid_t pid = 0;
};

// Installs the handlers in a forked child for `user_folder`, runs `fault` there and collects the
// child's standard error and end. `prepare` runs before the handlers are installed.
CrashRun RunCrashingChild(const std::string &user_folder, const std::function<void()> &fault,
                          const std::function<void()> &prepare = nullptr)
{
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        if (prepare) prepare();
        InstallCrashHandlers(user_folder, kVersion);
        fault();
        _exit(100);
    }
    close(pipe_ends[1]);
    CrashRun run;
    run.pid = child;
    char buffer[4096];
    for (ssize_t count; (count = read(pipe_ends[0], buffer, sizeof(buffer))) > 0;) run.error_output.append(buffer, count);
    close(pipe_ends[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

std::vector<std::string> Names(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The report's lines without their "\r\n"; a line without it is kept with a "<no CRLF>" mark.
std::vector<std::string> ReportLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CRLF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string LocalStamp(time_t when)
{
    struct tm local {};
    localtime_r(&when, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    return stamp;
}

int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = (char)depth;
    if (depth == recursion_limit) return 0;
    return Recurse(depth + 1) + frame[0];
}

void ReadNull() { sink = *(volatile int *)zero_address; }

// Both threads fault at once, once both are running.
void TwoThreadsFault()
{
    std::atomic<int> ready{0};
    auto body = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        ReadNull();
    };
    std::thread first(body), second(body);
    first.join();
    second.join();
}

} // namespace

//-----------------------------------------------------------------------------
// Faults in child processes
//-----------------------------------------------------------------------------

class CrashHandling : public ::testing::Test
{
protected:
    TempFolder user;
    std::string crashes() { return user.file("crashes"); }
};

struct FaultCase {
    const char *name;
    std::function<void()> fault;
    const char *exception_line;
    const char *address_line;   // a regex
    const char *module_pattern; // a regex for the module line, "" for none, null for not checked
    const char *access_line;    // exact, "" for none
    bool on_main_thread;
};

TEST_F(CrashHandling, EachFaultWritesOneReportWithItsLinesAndExitsWithCode3)
{
    const char *n_a = "Address: n/a - see the dump's call stack";
    const char *hex = "Address: 0x[0-9a-f]+";
    const char *in_tests = "Module: editor_tests\\+0x[0-9a-f]+";
    std::string bus_file = user.file("shrunk");
    const FaultCase cases[] = {
        {"abort", [] { abort(); }, "Exception: 0xe0000001 (ABORT/TERMINATE (no SEH exception))", n_a, "", "", true},
        {"terminate", [] { std::terminate(); }, "Exception: 0xe0000001 (ABORT/TERMINATE (no SEH exception))", n_a, "",
         "", true},
        {"uncaught exception",
         [] { std::thread([] { throw std::runtime_error("nobody catches this"); }).join(); },
         "Exception: 0xe06d7363 (uncaught C++ exception)", hex, nullptr, "", false},
        {"null read", ReadNull, "Exception: 0xc0000005 (ACCESS_VIOLATION)", hex, in_tests, "Access: read from 0x0",
         true},
        {"null write", [] { *(volatile int *)zero_address = 1; }, "Exception: 0xc0000005 (ACCESS_VIOLATION)", hex,
         in_tests, "Access: write to 0x0", true},
        {"call through null", [] { ((void (*)())zero_address)(); }, "Exception: 0xc0000005 (ACCESS_VIOLATION)",
         "Address: 0x0", "", "Access: execute at 0x0", true},
        {"integer division by zero", [] { sink = 7 / zero_divisor; }, "Exception: 0xc0000094 (INT_DIVIDE_BY_ZERO)",
         hex, in_tests, "", true},
        {"illegal instruction", [] { __builtin_trap(); }, "Exception: 0xc000001d (ILLEGAL_INSTRUCTION)", hex,
         in_tests, "", true},
#if defined(__x86_64__)
        {"breakpoint", [] { __asm__ volatile("int3"); }, "Exception: 0x80000003 (BREAKPOINT)", hex, in_tests, "",
         true},
#endif
        {"stack overflow",
         [] {
             struct rlimit small = {1 << 20, 1 << 20};
             setrlimit(RLIMIT_STACK, &small);
             sink = Recurse(0);
         },
         "Exception: 0xc00000fd (STACK_OVERFLOW)", hex, in_tests, "", true},
        {"mapped file cut short",
         [&bus_file] {
             int file = open(bus_file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
             if (file < 0 || ftruncate(file, 4096) != 0) return;
             void *bytes = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
             if (bytes == MAP_FAILED || ftruncate(file, 0) != 0) return;
             sink = *(volatile char *)bytes;
         },
         "Exception: 0xc0000006 (IN_PAGE_ERROR)", hex, in_tests, "", true},
    };
    for (const FaultCase &fault : cases) {
        SCOPED_TRACE(fault.name);
        std::filesystem::remove_all(crashes());
        time_t before = time(nullptr);
        CrashRun run = RunCrashingChild(user.file(""), fault.fault);
        time_t after = time(nullptr);
        EXPECT_EQ(run.exit_code, 3) << "ended by signal " << run.signal;

        std::vector<std::string> names = Names(crashes());
        ASSERT_EQ(names.size(), 2u);
        std::string stem = names[0].substr(0, names[0].size() - 4);
        EXPECT_TRUE(std::regex_match(stem, std::regex(kNamePattern))) << stem;
        EXPECT_EQ(names[0], stem + ".dmp");
        EXPECT_EQ(names[1], stem + ".txt");
        std::string stamp = stem.substr(stem.size() - 15);
        EXPECT_LE(LocalStamp(before), stamp);
        EXPECT_GE(LocalStamp(after), stamp);

        std::string dump = crashes() + "/" + stem + ".dmp";
        std::vector<std::string> lines = ReportLines(ReadText(crashes() + "/" + stem + ".txt"));
        std::vector<std::string> expected_head = {"GmrEditor crash report", "Version: 1.2 beta/3"};
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), expected_head);
        if (fault.on_main_thread) EXPECT_EQ(lines[2], "Crashing thread: " + std::to_string(run.pid));
        else EXPECT_TRUE(std::regex_match(lines[2], std::regex("Crashing thread: [0-9]+"))) << lines[2];
        EXPECT_EQ(lines[3], fault.exception_line);
        EXPECT_TRUE(std::regex_match(lines[4], std::regex(fault.address_line))) << lines[4];
        size_t next = 5;
        if (next < lines.size() && lines[next].rfind("Module: ", 0) == 0) {
            if (fault.module_pattern) {
                EXPECT_NE(std::string(fault.module_pattern), "") << "unexpected " << lines[next];
                EXPECT_TRUE(std::regex_match(lines[next], std::regex(fault.module_pattern))) << lines[next];
            }
            ++next;
        } else if (fault.module_pattern) {
            EXPECT_EQ(std::string(fault.module_pattern), "") << "no module line";
        }
        if (fault.access_line[0]) {
            ASSERT_LT(next, lines.size());
            EXPECT_EQ(lines[next++], fault.access_line);
        }
        ASSERT_EQ(next + 1, lines.size());
        EXPECT_EQ(lines[next], "Minidump: " + dump);

        EXPECT_NE(run.error_output.find("GmrEditor has crashed and needs to close.\r\n\r\nA crash report was saved "
                                        "to:\r\n" + dump + "\r\n\r\nNext time you start GmrEditor"),
                  std::string::npos)
            << run.error_output;
    }
}

// A fault signal another process sends carries the sender's id where a fault carries its
// address: the report names the sender and gives no access line with that id as an address.
TEST_F(CrashHandling, ASignalSentByAnotherProcessNamesTheSenderNotAnAddress)
{
    struct Case {
        const char *name;
        int signal;
        const char *exception_line;
    };
    const Case cases[] = {
        {"segmentation fault", SIGSEGV, "Exception: 0xc0000005 (ACCESS_VIOLATION)"},
        {"bus error", SIGBUS, "Exception: 0xc0000006 (IN_PAGE_ERROR)"},
        {"abort", SIGABRT, "Exception: 0xe0000001 (ABORT/TERMINATE (no SEH exception))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(crashes());
        const int signal_number = c.signal;
        // The crashing process's own child sends the signal, then leaves.
        CrashRun run = RunCrashingChild(user.file(""), [signal_number] {
            pid_t target = getpid();
            pid_t helper = fork();
            if (helper == 0) {
                kill(target, signal_number);
                _exit(0);
            }
            for (;;) pause();
        });
        EXPECT_EQ(run.exit_code, 3) << "ended by signal " << run.signal;
        std::vector<std::string> names = Names(crashes());
        ASSERT_EQ(names.size(), 2u);
        std::vector<std::string> lines = ReportLines(ReadText(crashes() + "/" + names[1]));
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[3], c.exception_line);
        EXPECT_TRUE(std::regex_match(lines[4], std::regex("Signal: " + std::to_string(c.signal) +
                                                          " sent by another process \\(pid [0-9]+\\), not a fault "
                                                          "of this program")))
            << lines[4];
        EXPECT_NE(lines[4], "Signal: " + std::to_string(c.signal) + " sent by another process (pid " +
                                std::to_string(run.pid) + "), not a fault of this program")
            << "the sender is the helper, not the crashing process";
        for (const std::string &line : lines) EXPECT_NE(line.rfind("Access: ", 0), 0u) << line;
    }
}

TEST_F(CrashHandling, DumpHoldsTheRegistersTheStackFromItsPointerAndTheMemoryMap)
{
    CrashRun run = RunCrashingChild(user.file(""), ReadNull);
    ASSERT_EQ(run.exit_code, 3);
    std::vector<std::string> names = Names(crashes());
    ASSERT_EQ(names.size(), 2u);
    Bytes dump = ReadBytes(crashes() + "/" + names[0]);
    ASSERT_GE(dump.size(), sizeof(CrashDumpHeader));
    CrashDumpHeader header;
    memcpy(&header, dump.data(), sizeof(header));
    EXPECT_EQ(memcmp(header.magic, kCrashDumpMagic, 8), 0);
    EXPECT_EQ(header.format, 1u);
    EXPECT_EQ(header.code, (uint32_t)crash_code_access_violation);
    EXPECT_EQ(header.signal, SIGSEGV);
    EXPECT_EQ(header.process_id, (uint32_t)run.pid);
    EXPECT_EQ(header.parameter_count, 2u);
    EXPECT_EQ(header.parameters[1], 0u);

    // The sections fill the file exactly.
    std::vector<CrashDumpSection> sections;
    std::vector<size_t> offsets;
    size_t at = sizeof(header);
    while (at + sizeof(CrashDumpSection) <= dump.size()) {
        CrashDumpSection section;
        memcpy(&section, dump.data() + at, sizeof(section));
        at += sizeof(section);
        ASSERT_LE(section.size, dump.size() - at);
        sections.push_back(section);
        offsets.push_back(at);
        at += section.size;
    }
    EXPECT_EQ(at, dump.size());
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].kind, (uint32_t)crash_dump_registers);
    EXPECT_EQ(sections[1].kind, (uint32_t)crash_dump_stack);
    EXPECT_EQ(sections[2].kind, (uint32_t)crash_dump_memory_map);
#if defined(__x86_64__)
    ASSERT_EQ(sections[0].size, (uint64_t)NGREG * 8);
    uint64_t registers[NGREG];
    memcpy(registers, dump.data() + offsets[0], sizeof(registers));
    EXPECT_EQ(registers[REG_RIP], header.address);
    uint64_t stack_pointer = registers[REG_RSP];
    EXPECT_LE(sections[1].address, stack_pointer);
    EXPECT_GE(sections[1].address + 128, stack_pointer);
#endif
    EXPECT_GT(sections[1].size, 1024u) << "the stack above the faulting frame is kept";
    std::string map((const char *)dump.data() + offsets[2], sections[2].size);
    EXPECT_NE(map.find("/editor_tests\n"), std::string::npos);
    EXPECT_EQ(map.back(), '\n');
}

TEST_F(CrashHandling, TwoThreadsFaultingTogetherGiveOneReportAndOneMessage)
{
    CrashRun run = RunCrashingChild(user.file(""), TwoThreadsFault);
    EXPECT_EQ(run.exit_code, 3);
    std::vector<std::string> names = Names(crashes());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].ends_with(".dmp") && names[1].ends_with(".txt"));
    std::string report = ReadText(crashes() + "/" + names[1]);
    EXPECT_NE(report.find("Access: read from 0x0\r\nMinidump: " + crashes() + "/" + names[0] + "\r\n"),
              std::string::npos)
        << report;
    const std::string headline = "GmrEditor has crashed";
    size_t first = run.error_output.find(headline);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(run.error_output.find(headline, first + 1), std::string::npos) << run.error_output;
}

TEST_F(CrashHandling, WithoutACrashesFolderTheProcessStillEndsWithTheCouldNotBeSavedText)
{
    WriteText(user.file("plain_file"), "a file where the user folder should be");
    CrashRun run = RunCrashingChild(user.file("plain_file/GmrEditor/"), ReadNull);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.error_output, std::string("GmrEditor has crashed and needs to close.\r\n\r\nA crash report could not "
                                            "be saved. Please email ") +
                                    kSupportAddress +
                                    " with a note about what you were doing when this happened.\n");
    EXPECT_EQ(Names(user.file("")), std::vector<std::string>{"plain_file"});
}

TEST_F(CrashHandling, ADumpThatCannotBeWrittenIsDeletedAndReportedNotWritten)
{
    // The text report fits under the file-size limit; the dump does not.
    CrashRun run = RunCrashingChild(user.file(""), ReadNull, [] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exit_code, 3);
    std::vector<std::string> names = Names(crashes());
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].ends_with(".txt"));
    std::vector<std::string> lines = ReportLines(ReadText(crashes() + "/" + names[0]));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Minidump: NOT WRITTEN");
    EXPECT_NE(run.error_output.find("A crash report could not be saved."), std::string::npos) << run.error_output;
}

TEST_F(CrashHandling, OnAFullDiskNoEmptyReportStaysBehind)
{
    // Not one byte can be written: the report files can be made but stay empty.
    CrashRun run = RunCrashingChild(user.file(""), ReadNull, [] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(Names(crashes()), std::vector<std::string>{}) << "an empty report would be announced at the next start";
    EXPECT_NE(run.error_output.find("A crash report could not be saved."), std::string::npos) << run.error_output;
}

TEST_F(CrashHandling, AFaultInsideTheHandlerOnlyEndsTheProcess)
{
    // A handler installed before ours is called once the report is written; it faults itself.
    CrashRun run = RunCrashingChild(user.file(""), ReadNull, [] {
        struct sigaction faulty {};
        faulty.sa_handler = [](int) { *(volatile int *)zero_address = 1; };
        sigaction(SIGSEGV, &faulty, nullptr);
    });
    EXPECT_EQ(run.exit_code, 3) << "ended by signal " << run.signal;
    EXPECT_EQ(Names(crashes()).size(), 2u);
    EXPECT_EQ(run.error_output, "") << "the second fault ends the process before the message";
}

TEST_F(CrashHandling, LongTextsAreCutAndTheReportStopsAt4095Characters)
{
    // A user folder of about 3,900 characters makes the dump line run past the limit.
    std::string folder = user.file("");
    // Appended in place: std::string(200, 'd') + "/" makes GCC 12 warn of a bound it cannot pass.
    while (folder.size() < 3900) folder.append(200, 'd').append("/");
    CrashRun run = RunCrashingChild(folder, ReadNull, [] { SetCrashReportGpuText(std::string(300, 'g').c_str()); });
    EXPECT_EQ(run.exit_code, 3);
    std::vector<std::string> names = Names(folder + "crashes");
    ASSERT_EQ(names.size(), 2u);
    std::string report = ReadText(folder + "crashes/" + names[1]);
    EXPECT_EQ(report.size(), kCrashReportMaxLength);
    EXPECT_EQ(report.rfind("GmrEditor crash report\r\nVersion: 1.2 beta/3\r\nGPU: " + std::string(255, 'g') +
                               "\r\nCrashing thread: ",
                           0),
              0u);
    size_t dump_line = report.find("\r\nMinidump: ");
    ASSERT_NE(dump_line, std::string::npos);
    std::string full_line = "\r\nMinidump: " + folder + "crashes/" + names[0] + "\r\n";
    EXPECT_EQ(report.substr(dump_line), full_line.substr(0, report.size() - dump_line));
}

//-----------------------------------------------------------------------------
// File names and times
//-----------------------------------------------------------------------------

// The crash message, the crash notices and the help's About page give one address.
TEST(CrashSupportAddress, IsTheOneTheHelpGives)
{
    const std::string about = ReadText(std::string(GMR_PROJECT_SOURCE_DIR) + "/docs/about.md");
    EXPECT_NE(about.find(std::string("**") + kSupportAddress + "**"), std::string::npos) << about;
}

TEST(CrashFileNames, CivilTimeMatchesTheSystemForEveryDayFrom1960To2200)
{
    for (int64_t seconds = -10LL * 365 * 86400; seconds < 230LL * 365 * 86400; seconds += 86400 + 3671) {
        time_t when = (time_t)seconds;
        struct tm expected {};
        ASSERT_TRUE(gmtime_r(&when, &expected));
        CrashLocalTime got = CrashTimeFromSeconds(seconds);
        ASSERT_EQ(got.year, expected.tm_year + 1900) << seconds;
        ASSERT_EQ(got.month, expected.tm_mon + 1) << seconds;
        ASSERT_EQ(got.day, expected.tm_mday) << seconds;
        ASSERT_EQ(got.hour, expected.tm_hour) << seconds;
        ASSERT_EQ(got.minute, expected.tm_min) << seconds;
        ASSERT_EQ(got.second, expected.tm_sec) << seconds;
    }
}

TEST(CrashFileNames, PathIsPrefixDateTimeAndSuffixCutAtCapacity)
{
    CrashReportState &state = GetCrashReportState();
    std::string kept = state.report_prefix;
    strcpy(state.report_prefix, "/u/crashes/GmrEditor-Alpha_35-");
    CrashLocalTime time{2026, 3, 7, 9, 5, 2};
    struct Case {
        size_t capacity;
        const char *path;
    } cases[] = {
        {256, "/u/crashes/GmrEditor-Alpha_35-20260307-090502.dmp"},
        {49, "/u/crashes/GmrEditor-Alpha_35-20260307-090502.dm"},
        {5, "/u/c"},
        {1, ""},
    };
    for (const Case &c : cases) {
        char out[256];
        memset(out, 'x', sizeof(out));
        size_t length = BuildCrashFilePath(out, c.capacity, time, ".dmp");
        EXPECT_STREQ(out, c.path) << c.capacity;
        EXPECT_EQ(length, strlen(c.path));
    }
    strcpy(state.report_prefix, kept.c_str());
}

//-----------------------------------------------------------------------------
// Start-up check, archive and notice
//-----------------------------------------------------------------------------

namespace {

std::vector<CrashNotice> posted_notices;

void RecordNotice(Editor &, const CrashNotice &notice) { posted_notices.push_back(notice); }

struct ZipEntry {
    std::string name;
    std::string bytes;
    int32_t method;
};

std::vector<ZipEntry> ReadZip(const std::string &path)
{
    std::vector<ZipEntry> entries;
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, (zip_uint64_t)i, 0, &stat);
        ZipEntry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
        zip_file_t *file = zip_fopen_index(archive, (zip_uint64_t)i, 0);
        EXPECT_EQ(zip_fread(file, entry.bytes.data(), stat.size), (zip_int64_t)stat.size);
        zip_fclose(file);
        entries.push_back(entry);
    }
    zip_close(archive);
    return entries;
}

void SetModified(const std::string &path, std::chrono::seconds age)
{
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

} // namespace

class CrashStartUp : public EditorTest
{
protected:
    TempFolder folder;
    std::string log_path;

    void SetUp() override
    {
        EditorTest::SetUp();
        editor->user_folder = folder.file("");
        editor->config_path = folder.file(kConfigFileName);
        editor->SetDefaultSettings();
        log_path = folder.file("kiln_log_previous.txt");
        WriteText(log_path, "renderer log of the crashed run\n");
        editor->crash_extra_files = {log_path, "", folder.file("missing.txt")};
        posted_notices.clear();
        SetCrashNoticePoster(RecordNotice);
    }
    void TearDown() override
    {
        GetCrashPackingJob().Stop(); // the packing is the process's: no later test sees it end
        SetCrashNoticePoster(nullptr);
        EditorTest::TearDown();
    }

    std::string crashes() { return folder.file("crashes"); }

    // Takes the report's packing once its thread has ended, as the frames do; false when it has
    // not ended within a minute.
    bool FinishPacking()
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (CrashReportPacking() && std::chrono::steady_clock::now() < give_up) {
            UpdateCrashPacking(*editor);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !CrashReportPacking();
    }

    // A real crash in a child; returns the dump's file name.
    std::string Crash()
    {
        std::vector<std::string> before = Names(crashes());
        EXPECT_EQ(RunCrashingChild(editor->user_folder, [] { abort(); }).exit_code, 3);
        for (const std::string &name : Names(crashes()))
            if (name.ends_with(".dmp") && std::find(before.begin(), before.end(), name) == before.end()) return name;
        ADD_FAILURE() << "no dump written";
        return "";
    }
};

TEST_F(CrashStartUp, NewestDumpIsArchivedRememberedAndAnnouncedOnce)
{
    std::filesystem::create_directories(crashes());
    // Older dumps, and newer files that are not dumps.
    for (const char *name : {"GmrEditor-old-20200101-000000.dmp", "GmrEditor-older-20190101-000000.dmp"}) {
        WriteText(crashes() + "/" + name, "old dump");
        SetModified(crashes() + "/" + name, std::chrono::hours(2));
    }
    std::string dump = Crash();
    for (const char *name : {"later.DMP", "later.dmp.bak", "later.dmpx"}) {
        WriteText(crashes() + "/" + name, "not a dump");
        SetModified(crashes() + "/" + name, std::chrono::hours(-1));
    }
    std::string stem = dump.substr(0, dump.size() - 4);

    ASSERT_TRUE(CheckForCrashReport(*editor));
    EXPECT_EQ(editor->crash_report_found, 1);
    EXPECT_EQ(editor->crash_notice_pending, 1);
    ASSERT_TRUE(FinishPacking());
    EXPECT_EQ(editor->crash_zip_written, 1);
    EXPECT_EQ(editor->crash_dump_name, dump);
    EXPECT_EQ(editor->crash_report_name, stem + ".zip");
    EXPECT_EQ(editor->crash_report_path, crashes() + "/" + stem + ".zip");

    std::vector<ZipEntry> entries = ReadZip(editor->crash_report_path);
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::pair<std::string, std::string>> expected = {
        {dump, crashes() + "/" + dump},
        {stem + ".txt", crashes() + "/" + stem + ".txt"},
        {"kiln_log_previous.txt", log_path},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].bytes, ReadText(expected[i].second)) << entries[i].name;
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
    }

    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "last_crash_report_seen"), dump.c_str());
    EXPECT_NE(ReadText(editor->config_path).find("\nlast_crash_report_seen=" + dump + "\n"), std::string::npos);

    // The notice waits for a running file job, then is posted once.
    editor->file_job.state = file_job_posted;
    EXPECT_FALSE(PostPendingCrashNotice(*editor));
    editor->file_job.state = file_job_idle;
    EXPECT_TRUE(PostPendingCrashNotice(*editor));
    EXPECT_FALSE(PostPendingCrashNotice(*editor));
    ASSERT_EQ(posted_notices.size(), 1u);
    EXPECT_EQ(posted_notices[0].title, "GmrEditor crashed last time it ran");
    EXPECT_EQ(posted_notices[0].text,
              "Sorry about that. A crash report was saved that would really help track down what went wrong.\n\n"
              "Please email " + stem + ".zip to " + kSupportAddress +
                  " along with a note about what you were doing at the time.\n\nThanks for testing!");
    EXPECT_EQ(posted_notices[0].extra_milliseconds, 3600000u);
    EXPECT_TRUE(posted_notices[0].show_crash_folder);

    // The next start finds nothing new.
    std::string config = ReadText(editor->config_path);
    editor->crash_report_found = editor->crash_notice_pending = editor->crash_zip_written = 0;
    EXPECT_FALSE(CheckForCrashReport(*editor));
    EXPECT_EQ(editor->crash_report_found, 0);
    EXPECT_FALSE(PostPendingCrashNotice(*editor));
    EXPECT_EQ(ReadText(editor->config_path), config);

    // A later crash is announced again.
    std::string later = "GmrEditor-1_2_beta_3-29991231-235959.dmp";
    WriteText(crashes() + "/" + later, "later dump");
    SetModified(crashes() + "/" + later, std::chrono::hours(-1));
    EXPECT_TRUE(CheckForCrashReport(*editor));
    EXPECT_EQ(editor->crash_dump_name, later);
}

TEST_F(CrashStartUp, WithoutAnArchiveTheNoticeNamesTheDumpAndAsksForTheText)
{
    std::string dump = Crash();
    std::string stem = dump.substr(0, dump.size() - 4);
    std::filesystem::create_directory(crashes() + "/" + stem + ".zip"); // the archive cannot be made there

    ASSERT_TRUE(CheckForCrashReport(*editor));
    ASSERT_TRUE(FinishPacking());
    EXPECT_EQ(editor->crash_zip_written, 0);
    EXPECT_EQ(editor->crash_report_name, dump);
    EXPECT_EQ(editor->crash_report_path, crashes() + "/" + dump);
    EXPECT_TRUE(std::filesystem::is_directory(crashes() + "/" + stem + ".zip"));
    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "last_crash_report_seen"), dump.c_str());
    ASSERT_TRUE(PostPendingCrashNotice(*editor));
    ASSERT_EQ(posted_notices.size(), 1u);
    EXPECT_NE(posted_notices[0].text.find("Please email " + dump + " to "), std::string::npos);
    EXPECT_NE(posted_notices[0].text.find("at the time. Send the .txt file next to it as well.\n\nThanks"),
              std::string::npos);
}

TEST_F(CrashStartUp, NoCrashesFolderIsSilent)
{
    EXPECT_FALSE(CheckForCrashReport(*editor));
    EXPECT_EQ(editor->crash_report_found, 0);
    EXPECT_FALSE(std::filesystem::exists(editor->config_path)) << "nothing to remember, nothing written";
}

// The start packs its report off the frame loop: the check returns at once, the notice waits
// for the zip and names it, and an editor that ends meanwhile cuts the packing short, leaving
// either the whole zip or none and no temporary beside it.
TEST_F(CrashStartUp, TheReportIsPackedInTheBackgroundAndAnEndCutsItShort)
{
    const std::string dump = Crash();
    const std::string stem = dump.substr(0, dump.size() - 4);
    // A dump grown far beyond what any fault writes: a start that packed it whole would never
    // reach its first frame.
    ASSERT_EQ(truncate((crashes() + "/" + dump).c_str(), (off_t)64 << 30), 0);
    const std::vector<std::string> files = Names(crashes());

    ASSERT_TRUE(CheckForCrashReport(*editor));
    EXPECT_EQ(editor->crash_notice_pending, 1);
    EXPECT_EQ(editor->crash_report_name, dump) << "the dump until its zip is there";
    ASSERT_TRUE(FinishPacking());
    ASSERT_EQ(editor->crash_zip_written, 1);
    EXPECT_EQ(editor->crash_report_name, stem + ".zip");
    ASSERT_TRUE(PostPendingCrashNotice(*editor));
    EXPECT_NE(posted_notices[0].text.find("Please email " + stem + ".zip to "), std::string::npos);

    // Packed again and stopped at once.
    std::filesystem::remove(crashes() + "/" + stem + ".zip");
    editor->crash_report_found = editor->crash_notice_pending = editor->crash_zip_written = 0;
    gmr_SetDataEntryString(&editor->settings, "last_crash_report_seen", "");
    ASSERT_TRUE(CheckForCrashReport(*editor));
    GetCrashPackingJob().Stop();
    EXPECT_FALSE(CrashReportPacking());
    std::vector<std::string> after = Names(crashes());
    if (after.size() != files.size()) {
        EXPECT_EQ(after.size(), files.size() + 1) << "at most the zip";
        EXPECT_TRUE(std::filesystem::exists(crashes() + "/" + stem + ".zip"));
        EXPECT_EQ(ReadZip(crashes() + "/" + stem + ".zip").size(), 3u) << "a whole zip";
    }
}

// The crash check reads only the editor's own crash files: a link among the dumps, however new,
// is no report (its target, a document of the user's, never goes into an archive to be mailed),
// and a link in the crash folder's place is not followed to another folder's dumps.
TEST_F(CrashStartUp, LinksInTheCrashFolderAreNotFollowed)
{
    const std::string document = folder.file("Private.gmr");
    WriteText(document, "the user's private library");
    const std::string elsewhere = folder.file("elsewhere");
    std::filesystem::create_directories(elsewhere);
    WriteText(elsewhere + "/GmrEditor-x-20300101-000000.dmp", "another folder's dump");

    struct Case {
        const char *what;
        bool folder_is_link;
        bool announced; // the real dump is found
    };
    const Case cases[] = {
        {"a link among the dumps", false, true},
        {"a link in the crash folder's place", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(crashes());
        editor->SetDefaultSettings();
        std::string dump;
        if (c.folder_is_link) {
            ASSERT_EQ(symlink(elsewhere.c_str(), crashes().c_str()), 0);
        } else {
            dump = Crash();
            const std::string link = crashes() + "/GmrEditor-z-29991231-235959.dmp";
            ASSERT_EQ(symlink(document.c_str(), link.c_str()), 0);
            SetModified(document, std::chrono::hours(-1));
        }
        EXPECT_EQ(CheckForCrashReport(*editor), c.announced);
        if (!c.announced) continue;
        EXPECT_EQ(editor->crash_dump_name, dump);
        ASSERT_TRUE(FinishPacking());
        for (const ZipEntry &entry : ReadZip(editor->crash_report_path))
            EXPECT_EQ(entry.bytes.find("private"), std::string::npos) << entry.name;
    }
}

TEST(CrashArchive, ExistingArchivesAreKeptAndFailedOnesLeaveNothing)
{
    TempFolder folder;
    std::string dump = folder.file("GmrEditor-x-20260101-000000.dmp");
    std::string zip = folder.file("GmrEditor-x-20260101-000000.zip");
    WriteText(dump, "dump bytes");
    std::string out = "untouched";

    // An archive already there is reused as it is.
    WriteText(zip, "made by an earlier start");
    EXPECT_TRUE(ZipCrashReport(dump, {}, &out));
    EXPECT_EQ(out, zip);
    EXPECT_EQ(ReadText(zip), "made by an earlier start");
    std::filesystem::remove(zip);

    // A dump that cannot be read: no archive, and nothing else left behind.
    std::filesystem::remove(dump);
    std::filesystem::create_directory(dump);
    out = "untouched";
    EXPECT_FALSE(ZipCrashReport(dump, {}, &out));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"GmrEditor-x-20260101-000000.dmp"});

    EXPECT_FALSE(ZipCrashReport("", {}, &out));
}

// Each file gives the zip at most its share, and all of them at most the whole share, from their
// start; links and anything but regular files are left out without waiting on them.
TEST(CrashArchive, EachFileAndTheWholeZipAreBounded)
{
    TempFolder folder;
    const std::string dump = folder.file("GmrEditor-x-20260101-000000.dmp");
    const std::string zip = folder.file("GmrEditor-x-20260101-000000.zip");
    const std::string head = "GMRDUMP header and the stack";
    WriteText(dump, head);
    ASSERT_EQ(truncate(dump.c_str(), (off_t)4 << 30), 0); // 4 GiB, sparse
    WriteText(folder.file("GmrEditor-x-20260101-000000.txt"), "the text report");
    // A log larger than what is left once the dump and the text took theirs.
    std::string log(kCrashZipFileShare, 'l');
    WriteText(folder.file("log.txt"), log);
    WriteText(folder.file("late.txt"), "nothing left for it");
    ASSERT_EQ(symlink(dump.c_str(), folder.file("link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.file("pipe.txt").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.file("folder.txt"));
    const std::vector<std::string> extras = {folder.file("link.txt"), folder.file("pipe.txt"),
                                             folder.file("folder.txt"), folder.file("log.txt"),
                                             folder.file("late.txt")};

    std::string out;
    ASSERT_TRUE(ZipCrashReport(dump, extras, &out));
    EXPECT_EQ(out, zip);
    int error = 0;
    zip_t *archive = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << "libzip error " << error;
    struct Expected {
        const char *name;
        uint64_t size;
        std::string start;
    };
    const uint64_t text_size = strlen("the text report");
    const Expected expected[] = {
        {"GmrEditor-x-20260101-000000.dmp", kCrashZipFileShare, head},
        {"GmrEditor-x-20260101-000000.txt", text_size, "the text report"},
        {"log.txt", kCrashZipWholeShare - kCrashZipFileShare - text_size, log.substr(0, 64)},
    };
    ASSERT_EQ(zip_get_num_entries(archive, 0), (zip_int64_t)std::size(expected));
    uint64_t packed = 0;
    for (zip_uint64_t i = 0; i < std::size(expected); ++i) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(archive, i, 0, &stat), 0);
        EXPECT_STREQ(stat.name, expected[i].name);
        EXPECT_EQ(stat.size, expected[i].size) << stat.name;
        packed += stat.size;
        std::string start(expected[i].start.size(), '\0');
        zip_file_t *file = zip_fopen_index(archive, i, 0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(zip_fread(file, start.data(), start.size()), (zip_int64_t)start.size());
        zip_fclose(file);
        EXPECT_EQ(start, expected[i].start) << stat.name;
    }
    zip_close(archive);
    EXPECT_LE(packed, kCrashZipWholeShare);
}

// A packing stopped before or while it reads leaves no zip and no temporary of one.
TEST(CrashArchive, AStoppedPackingLeavesNothing)
{
    TempFolder folder;
    const std::string dump = folder.file("GmrEditor-x-20260101-000000.dmp");
    WriteText(dump, "dump bytes");
    const std::atomic<bool> stop{true};
    std::string out = "untouched";
    EXPECT_FALSE(ZipCrashReport(dump, {}, &out, &stop));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"GmrEditor-x-20260101-000000.dmp"});
}

//-----------------------------------------------------------------------------
// The opener
//-----------------------------------------------------------------------------

class Opener : public ::testing::Test
{
protected:
    TempFolder folder;
    std::string record;

    // A stub that writes its argument count and arguments, one a line.
    void SetUp() override
    {
        record = folder.file("arguments");
        std::string stub = folder.file("opener stub");
        WriteText(stub, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n");
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
        SetOpenerProgram(stub.c_str());
    }
    void TearDown() override { SetOpenerProgram(nullptr); }

    // What the stub was started with since the last call; "" when it was not started.
    std::string Started()
    {
        WaitForOpeners();
        std::string text = ReadText(record);
        std::filesystem::remove(record);
        return text;
    }
};

TEST_F(Opener, ShowsTheFolderOfALocalFileAsOneArgument)
{
    std::string odd = folder.file("a b;$(touch pwned)'\"x");
    std::filesystem::create_directory(odd);
    WriteText(odd + "/report.zip", "zip");

    ShowFileInExplorer(odd + "/report.zip");
    EXPECT_EQ(Started(), "1\n" + odd + "\n");
    ShowFileInExplorer(odd);
    EXPECT_EQ(Started(), "1\n" + odd + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    ShowFileInExplorer("");
    ShowFileInExplorer(folder.file("no such folder/report.zip"));
    EXPECT_EQ(Started(), "");
}

// The crash notice's "Open Crash Report Folder", unless a test stands in for it, opens the folder
// that holds the report.
TEST_F(Opener, TheCrashNoticeButtonOpensTheReportsFolder)
{
    std::string reports = folder.file("");
    reports.pop_back();
    auto editor = std::make_unique<Editor>();
    editor->crash_report_path = folder.file("GmrEditor-Alpha_35-20260101-000000.zip");
    WriteText(editor->crash_report_path, "zip");
    test_seams.show_crash_report_folder(*editor);
    EXPECT_EQ(Started(), "1\n" + reports + "\n");
}

TEST_F(Opener, OpensOnlyWebLinks)
{
    struct Case {
        const char *url;
        bool opened;
    } cases[] = {
        {"https://example.org/help?page=1&x=a b", true},
        {"HTTP://example.org", true},
        {"http://", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"--help", false},
        {"javascript:alert(1)", false},
        {"https://example.org/\nsecond line", false},
        {"", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OpenLink(c.url), c.opened) << c.url;
        EXPECT_EQ(Started(), c.opened ? "1\n" + std::string(c.url) + "\n" : "") << c.url;
    }
    EXPECT_FALSE(OpenLink(nullptr));
}

TEST_F(Opener, AMissingOpenerIsOneLogLine)
{
    SetOpenerProgram(folder.file("not-installed/xdg-open").c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(OpenLink("https://example.org"));
    ShowFileInExplorer(folder.file("arguments"));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_NE(log.find("cannot open https://example.org: "), std::string::npos) << log;
    EXPECT_NE(log.find("is not installed (package xdg-utils)"), std::string::npos) << log;
}
