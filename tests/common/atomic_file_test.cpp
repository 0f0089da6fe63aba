/*
 * Checks that a file is replaced as a whole or left as it was, and that reading refuses what is
 * not a regular file or is too large. Most tests write a first version, change something about the
 * file or its folder, write again, and then look at three things: the contents, the file's mode or
 * type, and whether temporary files were left behind. Each test works in its own temporary folder.
 * The tests of modes, locks, links and devices need POSIX calls and are left out on Windows, and
 * some of them skip themselves where the system does not allow the setup.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane {
namespace {

using testing_support::read_text;

// Looks only in the folder itself and only for the prefix of project saves, the one a write
// without an explicit prefix is expected to use. Leftovers of other kinds, or in subfolders, go
// unnoticed, so a test that involves those has to look for them itself.
bool has_temp_files(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".orvane_save_", 0) == 0)
            return true;
    return false;
}

using AtomicFileTest = testing_support::TempDirTest;

// The second write must not widen access: a file that only its owner could read stays closed to
// group and others after it is replaced.
TEST_F(AtomicFileTest, ReplacesExistingFileAndKeepsOwnerOnlyMode) {
    const fs::path target = dir_ / "p.orvane";
    write_file_atomically(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    write_file_atomically(target, "new contents");
    EXPECT_EQ(read_text(target), "new contents");
    EXPECT_FALSE(has_temp_files(dir_));
    const auto perms = fs::status(target).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// Two levels are missing here, so creating just the direct parent would not be enough.
TEST_F(AtomicFileTest, CreatesMissingFolders) {
    const fs::path target = dir_ / "a" / "b" / "p.orvane";
    write_file_atomically(target, "x");
    EXPECT_EQ(read_text(target), "x");
}

// The folder has something in it, so an implementation that cleared the way for the new file would
// lose data. The write has to fail with a FileError, and its temporary file must be gone too.
TEST_F(AtomicFileTest, TargetThatIsAFolderFailsCleanly) {
    fs::create_directories(dir_ / "taken.orvane" / "inside");
    EXPECT_THROW(write_file_atomically(dir_ / "taken.orvane", "x"), FileError);
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.orvane" / "inside"));
    EXPECT_FALSE(has_temp_files(dir_));
}

// A path component that is a plain file can't hold the target. The write must not turn it into a
// folder to make room.
TEST_F(AtomicFileTest, ParentThatIsAFileFails) {
    write_file_atomically(dir_ / "plain", "x");
    EXPECT_THROW(write_file_atomically(dir_ / "plain" / "p.orvane", "y"), FileError);
    EXPECT_EQ(read_text(dir_ / "plain"), "x");
}

#ifndef _WIN32
// Saving needs to create a temporary file next to the target, so a folder that refuses new entries
// must make the write fail before the old contents are touched.
TEST_F(AtomicFileTest, ReadOnlyFolderLeavesPreviousFileUntouched) {
    const fs::path target = dir_ / "p.orvane";
    write_file_atomically(target, "previous");
    // Root ignores permission bits, so as root the folder is made immutable instead.
    const bool root = geteuid() == 0;
    const std::string lock = "chattr +i '" + dir_.string() + "' 2>/dev/null";
    const std::string unlock = "chattr -i '" + dir_.string() + "' 2>/dev/null";
    // The permission route would prove nothing as root, and chattr is not supported on every file
    // system, hence the skip when it fails.
    if (root) {
        if (std::system(lock.c_str()) != 0)
            GTEST_SKIP() << "cannot make a folder read-only as root here";
    } else {
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // EXPECT and not ASSERT: leaving the test at this point would keep the folder locked, and the
    // cleanup could not remove it afterwards.
    EXPECT_THROW(write_file_atomically(target, "replacement"), FileError);
    if (root)
        EXPECT_EQ(std::system(unlock.c_str()), 0);
    else
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(read_text(target), "previous");
    EXPECT_FALSE(has_temp_files(dir_));
}
#endif

// The limit is inclusive: 101 bytes are refused with a limit of 100 and returned in full with a
// limit of 101. An oversized file is an error, never a shortened result.
TEST_F(AtomicFileTest, ReadFileBytesRefusesMissingFolderAndOversize) {
    EXPECT_THROW(read_file_bytes(dir_ / "missing", 100), FileError);
    EXPECT_THROW(read_file_bytes(dir_, 100), FileError);
    write_file_atomically(dir_ / "big", std::string(101, 'x'));
    EXPECT_THROW(read_file_bytes(dir_ / "big", 100), FileError);
    EXPECT_EQ(read_file_bytes(dir_ / "big", 101).size(), 101u);
}

#ifndef _WIN32
// Keeps the permission bits together with the set-id and sticky bits, and drops the file type that
// st_mode also carries. If stat fails, the zeroed struct gives mode 0 and the failure is recorded.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Restores the process's umask when a test ends.
struct ScopedUmask {
    // umask sets the new mask and returns the old one in a single call, so the initializer does
    // both. The mask belongs to the whole process, so without the destructor it would leak into
    // later tests.
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    mode_t previous;
};

TEST_F(AtomicFileTest, KeepsAnExistingFilesModeAndGivesNewFilesTheUmasksMode) {
    // With this mask a new file asked for with 0666 ends up as 0666 & ~027 = 0640, which is the
    // mode expected below.
    const ScopedUmask mask(027);
    const fs::path fresh = dir_ / "fresh.csv";
    write_file_atomically(fresh, "a");
    EXPECT_EQ(mode_of(fresh), 0640u);

    // Several of these modes hold bits that the mask would strip: 0664 would come out as 0640 and
    // 0604 as 0600. They survive only if the mode is set explicitly on the replacement, not just
    // passed when it is created.
    for (const mode_t mode : {mode_t{0664}, mode_t{0600}, mode_t{0604}, mode_t{0755}}) {
        const fs::path target = dir_ / "shared.orvane";
        write_file_atomically(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        write_file_atomically(target, "new");
        EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
        EXPECT_EQ(read_text(target), "new");
    }
}

// A replacement is a new file and would belong to whoever writes it, so owner and group have to be
// carried over from the old one. Otherwise a save by root would take a shared file away from its
// users.
TEST_F(AtomicFileTest, KeepsOwnerAndGroupWhereAllowed) {
    const fs::path target = dir_ / "team.orvane";
    write_file_atomically(target, "old");
    // Only the superuser can hand a file to another owner and group.
    if (geteuid() != 0 || ::chown(target.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give the file another owner here";
    ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
    write_file_atomically(target, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// Renaming over a file needs write permission on the folder, not on the file, so the system alone
// would let the replacement through. The refusal has to be an explicit check, and it must hold for
// root as well.
TEST_F(AtomicFileTest, RefusesAReadOnlyFile) {
    const fs::path target = dir_ / "frozen.orvane";
    write_file_atomically(target, "kept");
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
    try {
        write_file_atomically(target, "replacement");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), target.string() + " is read-only.");
    }
    EXPECT_EQ(read_text(target), "kept");
    EXPECT_FALSE(has_temp_files(dir_));
}

// Renaming onto a link would replace the link and leave the real file stale. The write has to
// follow second.orvane to first.orvane to real/plant.orvane and replace only the last.
TEST_F(AtomicFileTest, WritesThroughSymbolicLinksToTheFinalTarget) {
    fs::create_directories(dir_ / "real");
    const fs::path real = dir_ / "real" / "plant.orvane";
    write_file_atomically(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // A relative link to a relative link, resolved from each link's own folder.
    fs::create_symlink("real/plant.orvane", dir_ / "first.orvane");
    fs::create_directories(dir_ / "links");
    fs::create_symlink("../first.orvane", dir_ / "links" / "second.orvane");

    write_file_atomically(dir_ / "links" / "second.orvane", "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "first.orvane"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "second.orvane"));
    EXPECT_EQ(read_text(real), "new");
    EXPECT_EQ(mode_of(real), 0640u);
    // The temporary file could have been made beside the link or beside the real file, so both
    // folders are searched.
    EXPECT_FALSE(has_temp_files(dir_ / "real"));
    EXPECT_FALSE(has_temp_files(dir_ / "links"));

    // A dangling link creates its target; a loop is refused.
    fs::create_symlink("made.orvane", dir_ / "dangling.orvane");
    write_file_atomically(dir_ / "dangling.orvane", "made");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.orvane"));
    EXPECT_EQ(read_text(dir_ / "made.orvane"), "made");
    // Each link names the other, so following them never reaches a file. The write has to give up
    // with an error instead of going round forever.
    fs::create_symlink("loop_b", dir_ / "loop_a");
    fs::create_symlink("loop_a", dir_ / "loop_b");
    EXPECT_THROW(write_file_atomically(dir_ / "loop_a", "x"), FileError);
}

// Replacing a pipe or device by rename would destroy it for the programs that use it. The pipe is
// tried directly and through a link, because the check must apply to what the link leads to.
TEST_F(AtomicFileTest, RefusesTargetsThatAreNotRegularFiles) {
    const fs::path fifo = dir_ / "pipe.orvane";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("pipe.orvane", dir_ / "to_pipe.orvane");
    for (const fs::path& target : {fifo, dir_ / "to_pipe.orvane"}) {
        try {
            write_file_atomically(target, "x");
            ADD_FAILURE() << target;
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("it is a pipe, not a regular file"),
                      std::string::npos)
                << e.what();
        }
    }
    // The error alone is not enough: the pipe and the link must both still be what they were.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(dir_ / "to_pipe.orvane"));
    EXPECT_FALSE(has_temp_files(dir_));
    // A device, as root would otherwise replace it.
    EXPECT_THROW(write_file_atomically("/dev/null", "x"), FileError);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A leftover is known by its full name, a known prefix, 16 hex digits and .tmp, and by the absence
// of a lock. The foreign names each miss one part: "notours" is not hex digits, and .tmp.bak has a
// further ending.
TEST_F(AtomicFileTest, StaleTemporaryFilesGoButLiveWritersAndOtherFilesStay) {
    const std::string stale_save = ".orvane_save_0123456789abcdef.tmp";
    const std::string stale_meta = ".orvane_meta_fedcba9876543210.tmp";
    const std::string live = ".orvane_save_00112233445566ff.tmp";
    const std::string foreign[] = {".orvane_save_notours.tmp", "plant.orvane",
                                   ".orvane_save_0123456789abcdef.tmp.bak"};
    for (const auto& name : {stale_save, stale_meta, live})
        testing_support::write_text(dir_ / name, "partial");
    for (const auto& name : foreign)
        testing_support::write_text(dir_ / name, "x");
    // A writer that is still at work holds a lock on its temporary file.
    const int fd = ::open((dir_ / live).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the open file description, so it also conflicts with a second open
    // in the same process. That is how one test can play both the live writer and the cleaner.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    EXPECT_EQ(remove_stale_temp_files(dir_), 2);
    EXPECT_FALSE(fs::exists(dir_ / stale_save));
    EXPECT_FALSE(fs::exists(dir_ / stale_meta));
    EXPECT_TRUE(fs::exists(dir_ / live));
    for (const auto& name : foreign)
        EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    ::close(fd);
    // Closing the descriptor released the lock, so the same file now counts as stale and is the
    // one removed.
    EXPECT_EQ(remove_stale_temp_files(dir_), 1);
    // A folder that does not exist has nothing to clean, which gives 0 and not an exception.
    EXPECT_EQ(remove_stale_temp_files(dir_ / "missing"), 0);
}

// Each kind of writer clears the temporaries its own killed runs left in the
// folder it writes to (an export killed halfway is cleared by the next export,
// not only by a project save), and leaves live writers and other kinds alone.
TEST_F(AtomicFileTest, EveryWriteClearsTheLeftoversOfKilledWritesOfItsKind) {
    const std::string_view prefixes[] = {PROJECT_TEMP_PREFIX, META_TEMP_PREFIX, CSV_TEMP_PREFIX,
                                         IMAGE_TEMP_PREFIX};
    for (std::string_view prefix : prefixes) {
        SCOPED_TRACE(std::string(prefix));
        // Each kind gets a folder of its own, named after its prefix without the first character,
        // so one round cannot clear the leftovers of another.
        const fs::path folder = dir_ / std::string(prefix.substr(1));
        fs::create_directories(folder);
        auto temp_name = [](std::string_view kind, const char* digits) {
            return std::string(kind) + digits + ".tmp";
        };
        // A leftover of each kind is planted, so the write shows both that it clears its own and
        // that it spares the other three.
        for (std::string_view kind : prefixes)
            testing_support::write_text(folder / temp_name(kind, "0123456789abcdef"), "partial");
        const std::string live = temp_name(prefix, "00112233445566ff");
        testing_support::write_text(folder / live, "being written");
        const int fd = ::open((folder / live).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);

        // The cleaning is a side effect of this ordinary write; nothing here calls the cleaner
        // directly.
        write_file_atomically(folder / "out.csv", "a,b\r\n", prefix);
        ::close(fd);

        EXPECT_EQ(read_text(folder / "out.csv"), "a,b\r\n");
        EXPECT_TRUE(fs::exists(folder / live));
        // The comparison works in both directions: the leftover must be gone when its kind is the
        // one just written, and must still be there otherwise.
        for (std::string_view kind : prefixes)
            EXPECT_EQ(fs::exists(folder / temp_name(kind, "0123456789abcdef")), kind != prefix)
                << kind;
    }
}

// Whether a folder may be written is the system's verdict for this user, and
// the message says so. Root may write anywhere, so as root the folder is made
// immutable instead.
TEST_F(AtomicFileTest, AFolderTheUserMayNotWriteToIsNamedInTheMessage) {
    const fs::path folder = dir_ / "shut";
    fs::create_directories(folder);
    const bool root = geteuid() == 0;
    if (root) {
        if (std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "cannot shut a folder to root here";
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The message is kept and compared only after the folder is unlocked, so a failed check can't
    // leave it immutable. If nothing is thrown, the string stays empty and the comparison below
    // fails.
    std::string message;
    try {
        write_file_atomically(folder / "p.orvane", "x");
    } catch (const FileError& e) {
        message = e.what();
    }
    if (root) {
        EXPECT_EQ(std::system(("chattr -i '" + folder.string() + "'").c_str()), 0);
    }
    EXPECT_EQ(message, "Could not save to " + (folder / "p.orvane").string() +
                           ": you do not have permission to write in the folder " +
                           folder.string() + ".");
}

// Links are judged by what they lead to, so a link to a device counts as special. A path that does
// not exist is not special, even when its parent is missing too, so a new file can still be given
// that name.
TEST_F(AtomicFileTest, NamesOfFoldersPipesAndDevicesAreSpecialFiles) {
    fs::create_directories(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    testing_support::write_text(dir_ / "plain.png", "x");
    fs::create_symlink("/dev/full", dir_ / "link_to_device");
    for (const fs::path& p :
         {dir_ / "folder", dir_ / "pipe", fs::path("/dev/full"), dir_ / "link_to_device"})
        EXPECT_TRUE(names_special_file(p)) << p;
    for (const fs::path& p : {dir_ / "plain.png", dir_ / "missing", dir_ / "missing" / "x"})
        EXPECT_FALSE(names_special_file(p)) << p;
}

// Both targets would make a plain read hang or run on: a pipe waits for a writer, and /dev/zero
// never ends. The type therefore has to be checked before any reading starts.
TEST_F(AtomicFileTest, ReadingRefusesPipesAndDevicesAtOnceAndReadsProcFiles) {
    const fs::path fifo = dir_ / "pipe.orvane";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opening a pipe for reading would wait for a writer forever.
    for (const fs::path& p : {fifo, fs::path("/dev/zero")}) {
        try {
            read_file_bytes(p, 1 << 20);
            ADD_FAILURE() << p;
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(", not a regular file; only regular files can be "
                                                 "read."),
                      std::string::npos)
                << e.what();
        }
    }
    // /proc reports a size of 0; the content is read all the same.
    const std::string status = read_file_bytes("/proc/self/status", 1 << 20);
    EXPECT_EQ(status.rfind("Name:", 0), 0u) << status.substr(0, 40);
    // With a reported size of 0, a check of the size beforehand would let this file through. The
    // limit has to be applied to the bytes actually read.
    EXPECT_THROW(read_file_bytes("/proc/self/status", 10), FileError);
}
#endif

}  // namespace
}  // namespace orvane
