// gmr_files_platform.cpp - the file-system platform layer on POSIX: opening with the system's
// reason on failure, 64-bit file sizes, whole-file reads, and replacing a file through a finished
// temporary in the same folder.
//
// Index
//   [SECTION] Opening files
//   [SECTION] Sizes and whole-file reads
//   [SECTION] Replacing a file
//   [SECTION] Streams

#include "gmr_files_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

//-----------------------------------------------------------------------------
// [SECTION] Opening files
//-----------------------------------------------------------------------------

// strerror_r comes in two shapes: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] static const char *gmr__error_text_from(char *result, char *) { return result; }
[[maybe_unused]] static const char *gmr__error_text_from(int result, char *buffer) { return result == 0 ? buffer : nullptr; }

static void gmr__print_open_error(int error)
{
    char buffer[100];
    buffer[0] = 0;
    const char *text = gmr__error_text_from(strerror_r(error, buffer, sizeof(buffer)), buffer);
    if (text && text[0])
        printf(GMR_OPEN_FAILED_FORMAT, text);
    else
        printf(GMR_OPEN_FAILED_NO_MESSAGE);
}

FILE *gmr__open_file(const char *path, const char *mode)
{
    if (!path || !mode) {
        gmr__print_open_error(EINVAL);
        return nullptr;
    }
    FILE *file = fopen(path, mode);
    if (!file) gmr__print_open_error(errno);
    return file;
}

FILE *gmr__open_file_for_blocks(const char *path)
{
    if (!path) {
        gmr__print_open_error(EINVAL);
        return nullptr;
    }
    // Only a regular file is read in blocks. The open does not wait, and the kind is looked at on
    // what was opened: a FIFO would hold a plain open until some writer came, for good, and a
    // device or a folder has no length to read to.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        gmr__print_open_error(errno);
        return nullptr;
    }
    struct stat status = {};
    int error = 0;
    if (fstat(fd, &status) != 0) error = errno;
    else if (S_ISDIR(status.st_mode)) error = EISDIR;
    else if (!S_ISREG(status.st_mode)) error = EINVAL;
    else if (fcntl(fd, F_SETFL, O_RDONLY) != 0) error = errno; // reads block again, as a stream's do
    if (error != 0) {
        close(fd);
        gmr__print_open_error(error);
        return nullptr;
    }
    FILE *file = fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        close(fd);
        gmr__print_open_error(error);
        return nullptr;
    }
    // Before any other call on the stream, as setvbuf requires.
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

//-----------------------------------------------------------------------------
// [SECTION] Sizes and whole-file reads
//-----------------------------------------------------------------------------

int64_t gmr__file_size(FILE *file)
{
    if (!file) return -1;
    // A regular file's status holds its length: one call where seeking to the end and back takes
    // three. Anything else is measured by seeking, as before.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) return (int64_t)status.st_size;
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    off_t length = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
    return length < 0 ? -1 : (int64_t)length;
}

int64_t gmr__read_whole_file(const char *path, gmr_stream *stream)
{
    gmr__stream_free(stream);
    FILE *file = gmr__open_file_for_blocks(path);
    if (!file) return -1;
    int64_t length = gmr__file_size(file);
    uint64_t got = 0;
    char *block = length > 0 ? gmr__stream_take_block(stream, (uint64_t)length) : nullptr;
    if (block) {
        while (got < (uint64_t)length) {
            size_t n = fread(block + got, 1, (size_t)((uint64_t)length - got), file);
            if (n == 0) break;
            got += n;
        }
        // A file that shrank while it was read is as unreadable as a missing one.
        if (got != (uint64_t)length) {
            gmr__stream_free(stream);
            got = 0;
        }
    }
    fclose(file);
    return (int64_t)got;
}

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file
//-----------------------------------------------------------------------------

static uint32_t gmr__temporary_counter = 0;

bool gmr__may_replace_file(const char *path)
{
    if (!path || !path[0]) return false;
    struct stat status;
    // No file yet: nothing to refuse. A path that cannot be looked at is left to the open, which
    // reports why.
    if (stat(path, &status) != 0) return true;
    if (!S_ISREG(status.st_mode)) return true;
    // The write bits are the user's word, also where the system would let this process write
    // anyway (the superuser passes every access check): the owner's bit for the owner, and no
    // one replaces a file that has no write bit at all. Everyone else is asked of the system,
    // which knows the groups and access lists.
    if (status.st_uid == geteuid()) return (status.st_mode & S_IWUSR) != 0;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return access(path, W_OK) == 0;
}

// Where the new file's permissions come from: the file it replaces, or for a copy, the file it
// copies. `known` is false for a new target, which keeps what the umask gives.
struct gmr__file_mode {
    bool known;
    bool copy;
    struct stat source;
};

static gmr__file_mode gmr__mode_for(const char *target_path, const char *original_path, bool copy)
{
    gmr__file_mode mode;
    memset(&mode, 0, sizeof(mode));
    mode.copy = copy;
    const char *source = copy ? original_path : target_path;
    mode.known = source && source[0] && stat(source, &mode.source) == 0 && S_ISREG(mode.source.st_mode);
    return mode;
}

// A replaced file keeps its permissions and, where the system allows it, its owner and group. A
// copy takes its original's permission bits and group but stays the writer's, and the writer may
// always read it back; a copy of no file on disk is the owner's alone. A group the file could not
// be given loses the group's bits: they would open it to the writer's own group instead.
static void gmr__give_mode(int fd, const gmr__file_mode &mode)
{
    if (mode.copy && !mode.known) {
        fchmod(fd, S_IRUSR | S_IWUSR);
        return;
    }
    const struct stat &source = mode.source;
    mode_t bits = mode.copy ? (source.st_mode & 0777) | S_IRUSR : source.st_mode & 07777;
    if (!mode.copy && source.st_uid != geteuid()) {
        // The superuser gives the file back to its owner; an ordinary user can pass on only the
        // group, when they belong to it. Otherwise the new file stays the writer's.
        const bool owned = fchown(fd, source.st_uid, source.st_gid) == 0;
        (void)owned;
    }
    struct stat made;
    if (fstat(fd, &made) == 0 && made.st_gid != source.st_gid && fchown(fd, (uid_t)-1, source.st_gid) != 0)
        bits &= ~(mode_t)S_IRWXG;
    fchmod(fd, bits);
}

static bool gmr__begin_replacement(gmr_file_replacement *replacement, const char *target_path, const char *original_path,
                                   bool copy)
{
    memset(replacement, 0, sizeof(*replacement));
    replacement->target_path = target_path;
    if (!target_path || !target_path[0]) return false;
    // A copy is the writer's own file, rewritten whatever its bits say; a file of the user's is
    // replaced only when its bits allow it.
    if (!copy && !gmr__may_replace_file(target_path)) {
        gmr__print_open_error(EACCES);
        return false;
    }

    size_t length = strlen(target_path);
    size_t room = length + 48;
    replacement->temporary_path = (char *)gmr_Allocate(room);
    if (!replacement->temporary_path) return false;

    // The temporary sits beside the target, so the final rename never crosses a file system.
    // Opening with O_EXCL under a fresh name keeps two writers of one target apart. A temporary
    // whose permissions are decided starts as the owner's alone, so it is never more open than
    // the file it becomes, even for a moment; otherwise mode 0666 lets the umask give it the
    // permissions an ordinary create would.
    const gmr__file_mode mode = gmr__mode_for(target_path, original_path, copy);
    const mode_t create_mode = mode.known || copy ? S_IRUSR | S_IWUSR : 0666;
    int fd = -1;
    int error = 0;
    for (uint32_t attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        uint32_t n = __atomic_add_fetch(&gmr__temporary_counter, 1u, __ATOMIC_RELAXED);
        snprintf(replacement->temporary_path, room, "%s.tmp-%ld-%u", target_path, (long)getpid(), n);
        fd = open(replacement->temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
        error = errno;
        if (fd < 0 && error != EEXIST) break;
    }
    if (fd >= 0) {
        if (mode.known || copy) gmr__give_mode(fd, mode);
        replacement->file = fdopen(fd, "wb");
        error = errno;
        if (!replacement->file) {
            close(fd);
            unlink(replacement->temporary_path);
        }
    }
    if (!replacement->file) {
        gmr__print_open_error(error);
        gmr__free_storage(replacement->temporary_path);
        replacement->temporary_path = nullptr;
        return false;
    }
    return true;
}

bool gmr__begin_file_replacement(gmr_file_replacement *replacement, const char *target_path)
{
    return gmr__begin_replacement(replacement, target_path, nullptr, false);
}

bool gmr__begin_copy_replacement(gmr_file_replacement *replacement, const char *target_path, const char *original_path)
{
    return gmr__begin_replacement(replacement, target_path, original_path, true);
}

// Without a nudge the kernel holds the whole file as dirty pages until the final fsync, which then
// waits for all of it at once. Starting write-back of every finished stretch while the rest is
// still being produced overlaps the disk with the writer; the fsync then waits only for the tail.
static constexpr uint64_t gmr__writeback_stretch = 16ull << 20;

static void gmr__start_writeback(gmr_file_replacement *replacement)
{
    if (fflush(replacement->file) != 0) {
        replacement->failed = true;
        return;
    }
#ifdef __linux__
    // Only a hint: where the call is missing or refused, the fsync at the end does all the work.
    sync_file_range(fileno(replacement->file), (off_t)replacement->writeback_from,
                    (off_t)(replacement->written - replacement->writeback_from), SYNC_FILE_RANGE_WRITE);
#endif
    replacement->writeback_from = replacement->written;
}

void gmr__write_replacement(gmr_file_replacement *replacement, const void *bytes, uint64_t size)
{
    if (replacement->failed || !replacement->file || size == 0) return;
    if (fwrite(bytes, 1, (size_t)size, replacement->file) != (size_t)size) {
        replacement->failed = true;
        return;
    }
    replacement->written += size;
    if (replacement->written - replacement->writeback_from >= gmr__writeback_stretch) gmr__start_writeback(replacement);
}

// After the rename the folder's entry must reach the disk too, or a crash could bring back the
// old file. A folder that cannot be synced is not a failure of the save.
static void gmr__sync_folder_of(char *path)
{
    char *slash = strrchr(path, '/');
    const char *folder = ".";
    if (slash == path) {
        folder = "/";
    } else if (slash) {
        *slash = 0;
        folder = path;
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Renaming over a large file frees its blocks inside the rename, which can take longer than the
// whole write. Holding the old file open keeps its blocks alive through the rename; the last close
// then frees them, and that close runs on a background thread, off the caller's path. Nothing is
// left behind if the process ends first: the system closes the descriptor and frees the blocks.
// Shut-down waits for these threads.
static uint32_t gmr__old_file_removals = 0;
static bool gmr__old_files_inline = false;

void gmr__close_old_files_inline() { gmr__old_files_inline = true; }

static void *gmr__close_old_file(void *descriptor)
{
    close((int)(intptr_t)descriptor);
    __atomic_sub_fetch(&gmr__old_file_removals, 1u, __ATOMIC_RELEASE);
    return nullptr;
}

// -1 when there is no old file (or it cannot be opened): then the rename frees its blocks itself.
int gmr__hold_file(const char *path)
{
    return path && path[0] ? open(path, O_RDONLY | O_CLOEXEC) : -1;
}

void gmr__release_held_file(int descriptor)
{
    if (descriptor < 0) return;
    __atomic_add_fetch(&gmr__old_file_removals, 1u, __ATOMIC_ACQ_REL);
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    if (!gmr__old_files_inline && pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&thread, &attributes, gmr__close_old_file, (void *)(intptr_t)descriptor) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) gmr__close_old_file((void *)(intptr_t)descriptor);
}

void gmr__wait_for_old_file_removal()
{
    while (__atomic_load_n(&gmr__old_file_removals, __ATOMIC_ACQUIRE) != 0) sched_yield();
}

bool gmr__finish_file_replacement(gmr_file_replacement *replacement)
{
    if (!replacement->file) return false;
    bool ok = !replacement->failed;
    if (fflush(replacement->file) != 0) ok = false;
    if (ok && fsync(fileno(replacement->file)) != 0) ok = false;
    if (fclose(replacement->file) != 0) ok = false;
    replacement->file = nullptr;
    int old_file = ok ? gmr__hold_file(replacement->target_path) : -1;
    if (ok && rename(replacement->temporary_path, replacement->target_path) != 0) ok = false;
    if (ok)
        gmr__sync_folder_of(replacement->temporary_path);
    else
        unlink(replacement->temporary_path);
    gmr__release_held_file(old_file);
    gmr__free_storage(replacement->temporary_path);
    replacement->temporary_path = nullptr;
    replacement->failed = !ok;
    return ok;
}

//-----------------------------------------------------------------------------
// [SECTION] Streams
//-----------------------------------------------------------------------------

char *gmr__stream_take_block(gmr_stream *stream, uint64_t n)
{
    if (n == 0 || stream->capacity < n) {
        gmr__stream_free(stream);
        if (n == 0) return nullptr;
        char *block = (char *)gmr_AllocateAligned(n, 16);
        if (!block) return nullptr;
        stream->data = block;
        stream->capacity = n;
    }
    stream->size = n;
    stream->read_position = 0;
    return stream->data;
}
