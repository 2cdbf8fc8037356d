/*
 * Checks whole-file reads, range reads, atomic saves and the registry of temporaries against real
 * files on disk. Most tests lay out a file with plain streams, call the platform code, then read
 * the result back with plain streams, so the code under test never confirms itself. After a save
 * they also compare the folder's list of names, which shows up a temporary left behind. The signal
 * tests save in a forked child and let the parent inspect the folder once the child has ended.
 * Some checks depend on the user's rights or on what is mounted, and are skipped where they could
 * prove nothing.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("file_io_test") {}
};

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, byte 256 is 1 and byte
// 65536 is 5, so a block that is dropped, doubled or swapped shows up. Patterns of different
// lengths begin alike; between them only the length tells old contents from new.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + i / 251);
  return b;
}

// A file that cannot be opened gives an empty vector, just as an empty file does, so a test for an
// empty result needs another check, such as file_size, which throws for a missing file.
Bytes Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held; the stream closes on return, so the bytes can be read by the next
// statement.
void Spit(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// E is named by the caller and F deduced. An exception of another type passes through and fails
// the test. With no exception the failure is recorded and the empty text returned makes the
// caller's searches fail too.
template <class E, class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

TEST(ReadWholeFile, ReadsEveryByte) {
  TempDir dir;
  // With 0 bytes the first read asks for nothing and the loop that looks for growth ends at once;
  // the larger sizes must come back whole, with nothing added by that loop.
  for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(200001)}) {
    SCOPED_TRACE(n);
    const Bytes data = Pattern(n);
    Spit(dir.path() / "f", data);
    EXPECT_EQ(ReadWholeFile(dir.path() / "f"), data);
  }
}

TEST(ReadWholeFile, MissingFileAndFolderAreRefusedByName) {
  TempDir dir;
  const fs::path missing = dir.path() / "nothing.bmp";
  std::string msg = MessageOf<FileOpenError>([&] { ReadWholeFile(missing); });
  EXPECT_NE(msg.find(missing.string()), std::string::npos) << msg;
  EXPECT_NE(msg.find(std::strerror(ENOENT)), std::string::npos) << msg;

  // Linux lets a folder be opened read-only, so this refusal comes from the check of the file type
  // after the open, which borrows the system's text for EISDIR.
  msg = MessageOf<FileOpenError>([&] { ReadWholeFile(dir.path()); });
  EXPECT_NE(msg.find(dir.path().string()), std::string::npos) << msg;
  EXPECT_NE(msg.find(std::strerror(EISDIR)), std::string::npos) << msg;
}

TEST(ReadWholeFile, UnreadableFileIsRefused) {
  TempDir dir;
  const fs::path f = dir.path() / "secret";
  Spit(f, Pattern(10));
  fs::permissions(f, fs::perms::none);
  // Root may read a file whatever its permission bits, and then there is no refusal to test.
  if (::access(f.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
  EXPECT_THROW(ReadWholeFile(f), FileOpenError);
}

TEST(ReadWholeFile, SizeLimit) {
  TempDir dir;
  Spit(dir.path() / "f", Pattern(100));
  // The limit is inclusive: 100 bytes pass a limit of 100, while a limit of 99 is exceeded by the
  // size known at opening.
  EXPECT_EQ(ReadWholeFile(dir.path() / "f", 100).size(), 100u);
  EXPECT_THROW(ReadWholeFile(dir.path() / "f", 99), OutOfMemoryError);
}

TEST(WriteFileAtomically, CreatesAndReplaces) {
  TempDir dir;
  const fs::path f = dir.path() / "out.bmp";
  WriteFileAtomically(f, Pattern(70000));
  EXPECT_EQ(Slurp(f), Pattern(70000));
  // With a umask of 022 a new temporary gets 0644, so finding 0640 after the next save shows that
  // the old file's bits were copied to it before the rename.
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  WriteFileAtomically(f, Pattern(5));
  EXPECT_EQ(Slurp(f), Pattern(5));
  EXPECT_EQ(fs::status(f).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The sink gets one empty piece and nothing is written, yet the empty temporary must still
  // replace the old file.
  WriteFileAtomically(f, {});
  EXPECT_EQ(fs::file_size(f), 0u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bmp"});
}

TEST(WriteFileAtomically, NameNearTheLengthLimit) {
  TempDir dir;
  // The name has 254 bytes. Uncut, the temporary's leading dot, ".tmp" and random digits would
  // take it past 255; cut to 200 bytes it comes to at most 215.
  const fs::path f = dir.path() / (std::string(250, 'n') + ".bmp");
  WriteFileAtomically(f, Pattern(10));
  EXPECT_EQ(Slurp(f), Pattern(10));
  EXPECT_EQ(dir.Names().size(), 1u);
}

TEST(WriteFileAtomically, MissingFolderIsRefusedByName) {
  TempDir dir;
  const fs::path f = dir.path() / "no" / "out.bmp";
  // The temporary belongs beside the target, so creating it fails with ENOENT. The save does not
  // retry, since only a name already taken is worth another attempt, and it does not create the
  // folder.
  const std::string msg = MessageOf<FileWriteError>([&] { WriteFileAtomically(f, Pattern(10)); });
  EXPECT_NE(msg.find(f.string()), std::string::npos) << msg;
  EXPECT_NE(msg.find(std::strerror(ENOENT)), std::string::npos) << msg;
  EXPECT_TRUE(dir.Names().empty());
}

TEST(WriteFileAtomically, UnwritableFolderKeepsTheOldFile) {
  TempDir dir;
  const fs::path f = dir.path() / "out.bmp";
  Spit(f, Pattern(30));
  // Without write permission on the folder no temporary can be created, so the save fails before
  // the old file is involved.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(dir.path().c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that write any folder";
  EXPECT_THROW(WriteFileAtomically(f, Pattern(99)), FileWriteError);
  EXPECT_EQ(Slurp(f), Pattern(30));
}

TEST(WriteFileAtomically, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path f = dir.path() / "out.bmp";
  Spit(f, Pattern(30));
  // Files may grow to 4 KiB only: the write of 1 MiB fails part-way (EFBIG).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process may raise the limit again
  // without special rights.
  small.rlim_cur = 4096;
  // By default SIGXFSZ would end the test process; when it is ignored, the write returns EFBIG
  // instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string msg;
  // The first write stops at 4096 bytes and the next one fails. The limit holds for the whole
  // process, test output included, so the expectations wait until the limit and the handler are
  // restored.
  try {
    WriteFileAtomically(f, Pattern(1 << 20));
  } catch (const FileWriteError& e) {
    msg = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(msg.find(std::strerror(EFBIG)), std::string::npos) << msg;
  EXPECT_EQ(Slurp(f), Pattern(30));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bmp"});
}

TEST(WriteFileAtomically, FolderInTheWayIsRefused) {
  TempDir dir;
  fs::create_directory(dir.path() / "out.bmp");
  // The folder is recognised before a temporary is made, so there is nothing to clean up.
  EXPECT_THROW(WriteFileAtomically(dir.path() / "out.bmp", Pattern(10)), FileWriteError);
  EXPECT_TRUE(fs::is_directory(dir.path() / "out.bmp"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bmp"});
}

TEST(WriteFileAtomically, DeviceTargetIsWrittenInPlace) {
  // Replacing /dev/null by a plain file would break the whole machine.
  ASSERT_TRUE(fs::exists("/dev/null"));
  WriteFileAtomically("/dev/null", Pattern(100));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(WriteFileAtomically, SymbolicLinkKeepsPointingAtTheNewContent) {
  TempDir dir;
  const fs::path real = dir.path() / "real.bmp";
  const fs::path link = dir.path() / "link.bmp";
  WriteFileAtomically(real, Pattern(5));
  fs::create_symlink(real, link);
  // The link is resolved first, so the temporary is made beside real.bmp and renamed over that; a
  // rename over link.bmp would leave a plain file there and the old 5 bytes in real.bmp.
  WriteFileAtomically(link, Pattern(9));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::file_size(real), 9u);
}

TEST(WriteFileAtomically, DanglingSymbolicLinkIsRefusedAndLeftAsItIs) {
  const struct {
    const char* name;
    const char* points_to;
    const char* says;
  } cases[] = {
      {"to a missing file", "gone.bmp", "Not writing through dangling symbolic link"},
      {"into a missing folder", "nowhere/out.bmp", "Not writing through dangling symbolic link"},
      {"to itself", "link.bmp", std::strerror(ELOOP)},
  };
  // In the first two cases following the link gives ENOENT, which gets the wording about dangling
  // links; a link to itself gives ELOOP, reported in the system's own words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path link = dir.path() / "link.bmp";
    fs::create_symlink(c.points_to, link);
    const std::string msg = MessageOf<FileWriteError>([&] { WriteFileAtomically(link, Pattern(9)); });
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    EXPECT_NE(msg.find(link.string()), std::string::npos) << msg;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(c.points_to));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"link.bmp"});
  }
}

TEST(WriteFileAtomicallyInPieces, JoinsThePiecesAndCleansUpAfterAFailingProducer) {
  TempDir dir;
  const fs::path f = dir.path() / "out.bmp";
  const Bytes data = Pattern(300000);
  WriteFileAtomicallyInPieces(f, [&](const ByteSink& sink) {
    // 300000 bytes go out as four pieces of 70000 and a last one of 20000.
    for (std::size_t at = 0; at < data.size(); at += 70000)
      sink(std::span(data).subspan(at, std::min<std::size_t>(70000, data.size() - at)));
  });
  EXPECT_EQ(Slurp(f), data);
  // A producer that fails half-way: its error passes on, the old file stays, no temporary.
  EXPECT_THROW(WriteFileAtomicallyInPieces(f,
                                           [&](const ByteSink& sink) {
                                             // These bytes are already in the temporary when the
                                             // exception comes. They equal the start of the old
                                             // contents, so a wrongly replaced file would show by
                                             // its length of 1000.
                                             sink(std::span(data).first(1000));
                                             throw OutOfMemoryError("no more rows");
                                           }),
               OutOfMemoryError);
  EXPECT_EQ(Slurp(f), data);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bmp"});
}

TEST(InputFile, ReadsRangesAndRefusesWhatIsNoRegularFile) {
  TempDir dir;
  const fs::path f = dir.path() / "f";
  const Bytes data = Pattern(5000);
  Spit(f, data);
  const InputFile file(f);
  EXPECT_EQ(file.Size(), 5000u);
  // Only 10 bytes lie beyond offset 4990, so 10 come back; an offset past the end gives an empty
  // result, not an error.
  EXPECT_EQ(file.Read(4990, 100), Bytes(data.begin() + 4990, data.end()));  // cut at the end
  EXPECT_EQ(file.Read(6000, 10), Bytes());
  std::uint8_t buf[8];
  EXPECT_EQ(file.ReadAt(buf, 8, 100), 8u);
  EXPECT_EQ(Bytes(buf, buf + 8), Bytes(data.begin() + 100, data.begin() + 108));

  // Devices (also through a link) are refused, not read: /dev/zero would never end.
  fs::create_symlink("/dev/zero", dir.path() / "zero.jpg");
  for (const fs::path& p : {fs::path("/dev/zero"), fs::path("/dev/null"), dir.path() / "zero.jpg"}) {
    SCOPED_TRACE(p);
    // The braces matter: InputFile(p); would be read as the declaration of a variable p.
    std::string msg = MessageOf<FileOpenError>([&] { InputFile{p}; });
    EXPECT_NE(msg.find("It is not a regular file"), std::string::npos) << msg;
    msg = MessageOf<FileOpenError>([&] { ReadWholeFile(p); });
    // The message names the path as the caller gave it, so for the link it is zero.jpg and not the
    // device behind it.
    EXPECT_NE(msg.find(p.string() + "\". It is not a regular file"), std::string::npos) << msg;
  }
}

// Files that the kernel makes up as they are read look regular (a size of 0, or one made
// up too; /proc/self/pagemap reads on for gigabytes): refused before a byte is read, by
// their own name or through a link named like a picture. A file in memory (tmpfs) is a
// real file and is read.
TEST(InputFile, RefusesTheFilesOfPseudoFileSystems) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<fs::path> candidates;  // the first that exists is tried
    bool through_link;                 // opened as k.jpg, a symbolic link to it
    // The cgroup text stops right after the word, so that it matches both "cgroup" and "cgroup2",
    // whichever is mounted.
    const char* says;
  } cases[] = {
      {"proc status", {"/proc/self/status"}, true, "(it lies on the proc file system)"},
      {"proc pagemap", {"/proc/self/pagemap"}, true, "(it lies on the proc file system)"},
      {"proc itself", {"/proc/self/status"}, false, "(it lies on the proc file system)"},
      {"sysfs",
       {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled"},
       true,
       "(it lies on the sysfs file system)"},
      {"cgroup",
       {"/sys/fs/cgroup/cgroup.controllers", "/sys/fs/cgroup/cpu/cpu.cfs_period_us",
        "/sys/fs/cgroup/memory/memory.limit_in_bytes"},
       true,
       "(it lies on the cgroup"},
  };
  int tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path target;
    // The file must be readable, not just present: if opening it failed, the message would carry
    // the system's reason and the file system would never be looked at.
    for (const fs::path& p : c.candidates)
      if (::access(p.c_str(), R_OK) == 0) {
        target = p;
        break;
      }
    if (target.empty()) {
      std::cout << "[ NOTE     ] " << c.name << ": none of its files here, not tried\n";
      continue;
    }
    ++tried;
    fs::path p = target;
    if (c.through_link) {
      p = dir.path() / "k.jpg";
      // The previous case may have left its link, and create_symlink fails on a name that is
      // taken. This removes the link, not its target.
      fs::remove(p);
      fs::create_symlink(target, p);
    }
    std::string msg = MessageOf<FileOpenError>([&] { InputFile{p}; });
    EXPECT_NE(msg.find("\"" + p.string() + "\". It is not a regular file " + c.says), std::string::npos) << msg;
    msg = MessageOf<FileOpenError>([&] { ReadWholeFile(p); });
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
  }
  // Three of the cases lie in /proc, so the count holds even where sysfs and cgroup files cannot
  // be tried.
  EXPECT_GE(tried, 3) << "/proc is always there";
  if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) {
    // This file lies outside the test's folder, so it carries the process number to keep parallel
    // runs apart and is removed by hand.
    const fs::path shm = fs::path("/dev/shm") / ("file_io_test." + std::to_string(::getpid()));
    Spit(shm, Pattern(300));
    EXPECT_EQ(ReadWholeFile(shm), Pattern(300));
    fs::remove(shm);
  }
}

// ---------------------------------------------------------------------------------------
// A signal during a save: a child process saves over an old file and sends itself the
// signal from inside the save (its producer has handed over a first piece, so the
// temporary is there), so the signal always comes mid-save, at one known point.

// The old contents of the targets, and what each child does.
const Bytes kOld = {'o', 'l', 'd'};

enum class Cut {
  kOwnThread,      // the saving thread signals its process
  kOtherThread,    // another thread does, while the saving one waits for it
  kInsideASecond,  // a second save, made inside the first, signals: two temporaries
};

/// Runs the save in a child and returns how it ended: the signal that ended it, or
/// 1000 + its exit status when it ended by itself.
int SaveCutBySignal(const fs::path& target, const fs::path& second, int signal_number, Cut cut, bool ignored_at_start) {
  // Output still buffered would be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // Neither -1 nor the -2 below can equal a signal number or reach 1000, so a failed fork or wait
  // fails the caller's comparison.
  if (child < 0) return -1;
  if (child == 0) {
    ::alarm(20);
    // The child inherits the test runner's handling of the signal, so it is set explicitly, and
    // before InitProcess, which thus finds it as a program finds it at its start.
    std::signal(signal_number, ignored_at_start ? SIG_IGN : SIG_DFL);
    InitProcess();
    const Bytes piece = Pattern(1 << 16);
    auto signal_here = [&] {
      if (cut == Cut::kOtherThread) {
        // The signal is addressed to the process, not to a thread. The join holds the saving
        // thread inside its producer until the signal has been sent.
        std::thread([&] { ::kill(::getpid(), signal_number); }).join();
      } else {
        ::kill(::getpid(), signal_number);
      }
    };
    // Each way out of the child is _exit or a signal: if it returned, it would go on running the
    // remaining tests as a second test runner. An exception gives status 2, seen by the caller as
    // 1002.
    try {
      WriteFileAtomicallyInPieces(target, [&](const ByteSink& sink) {
        sink(piece);
        if (cut == Cut::kInsideASecond) {
          // The inner save starts while the outer one has its temporary open, so both temporaries
          // are registered when the signal arrives, and both must go.
          WriteFileAtomicallyInPieces(second, [&](const ByteSink& inner) {
            inner(piece);
            signal_here();
            inner(piece);
          });
        } else {
          signal_here();
        }
        sink(piece);
      });
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -2;
  // The offset keeps the two endings apart: death by SIGTERM gives 15, an exit with status 15
  // would give 1015. A child that hangs is ended by its alarm and gives SIGALRM, which no case
  // expects.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

TEST(WriteFileAtomically, SignalDuringTheSaveRemovesTheTemporaryAndKeepsTheOldFile) {
  const struct {
    const char* name;
    int signal_number;
    Cut cut;
  } cases[] = {
      {"SIGTERM", SIGTERM, Cut::kOwnThread},
      {"SIGINT", SIGINT, Cut::kOwnThread},
      {"SIGHUP", SIGHUP, Cut::kOwnThread},
      {"SIGTERM taken by another thread", SIGTERM, Cut::kOtherThread},
      {"SIGINT during two saves at once", SIGINT, Cut::kInsideASecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path() / "out.bmp", second = dir.path() / "second.bmp";
    Spit(target, kOld);
    Spit(second, kOld);
    // The child must really die of the signal, not exit with a status after the clean-up, so that
    // whoever waits for it sees the true cause.
    EXPECT_EQ(SaveCutBySignal(target, second, c.signal_number, c.cut, false), c.signal_number)
        << "(1000 + status: the child was not ended by the signal)";
    EXPECT_EQ(Slurp(target), kOld);
    EXPECT_EQ(Slurp(second), kOld);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.bmp", "second.bmp"}));
  }
}

// A signal that the program was started with ignored (nohup) stays ignored: the save goes on.
TEST(WriteFileAtomically, SignalIgnoredAtStartStaysIgnored) {
  TempDir dir;
  const fs::path target = dir.path() / "out.bmp";
  Spit(target, kOld);
  // 1000 means that the child exited with status 0. The second path is used only by the nested
  // case, so it may be empty here.
  EXPECT_EQ(SaveCutBySignal(target, {}, SIGHUP, Cut::kOwnThread, true), 1000);
  // Both pieces of 65536 bytes arrived, the one before the signal and the one after it: 131072 in
  // all.
  EXPECT_EQ(fs::file_size(target), std::uintmax_t(2) << 16);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bmp"});
}

// The registry holds a fixed number of temporaries; one more, or a path too long, is
// not registered, and a slot given back is taken again.
TEST(TemporaryFile, RegistryOfFixedSize) {
  std::vector<std::unique_ptr<TemporaryFile>> held;
  // Filling every slot works only if the saves of earlier tests in this process have given theirs
  // back.
  for (int i = 0; i < kMaxTemporaryFiles; ++i) {
    held.push_back(std::make_unique<TemporaryFile>("/tmp/.t" + std::to_string(i)));
    EXPECT_TRUE(held.back()->Registered()) << i;
  }
  // The unnamed object lasts only for this statement, so one that did get a slot would return it
  // at once.
  EXPECT_FALSE(TemporaryFile("/tmp/.one-more").Registered());
  // Dropping an entry from the middle shows that a freed slot is found wherever it lies; the index
  // needs a registry of at least eight.
  held.erase(held.begin() + 7);
  EXPECT_TRUE(TemporaryFile("/tmp/.in-the-freed-slot").Registered());
  // With the registry empty, the next refusal can only come from the length of the path.
  held.clear();
  EXPECT_FALSE(TemporaryFile(std::string(PATH_MAX, 'p')).Registered());
  // PATH_MAX counts the closing null byte, so the longest path that fits has one character less.
  EXPECT_TRUE(TemporaryFile(std::string(PATH_MAX - 1, 'p')).Registered());
}

}  // namespace
}  // namespace platform
