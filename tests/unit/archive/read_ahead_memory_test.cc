// What a file that is then refused costs while it is read beside the check: its records are
// real (they decode to what they claim), and the peak resident size of a child process that
// opens it shows whether they were decoded before the check.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "archive/sfx_archive.h"
#include "support/scratch_folder.h"
#include "test_package.h"

namespace {

// A zlib record of `prefix`, `zeros` zero bytes and `suffix`, deflated in pieces so that the
// test never holds the decoded bytes itself.
Bytes StreamedZlibRecord(const Bytes& prefix, uint32_t zeros, const Bytes& suffix) {
  z_stream stream = {};
  EXPECT_EQ(Z_OK, deflateInit(&stream, 1));
  Bytes payload;
  Bytes out(1 << 20);
  const Bytes zeroPiece(1 << 20, 0);
  auto feed = [&](const uint8_t* data, size_t length, int flush) {
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(length);
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      payload.insert(payload.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  };
  feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
  for (uint32_t left = zeros; left > 0;) {
    const uint32_t piece = std::min<uint32_t>(left, static_cast<uint32_t>(zeroPiece.size()));
    feed(zeroPiece.data(), piece, Z_NO_FLUSH);
    left -= piece;
  }
  feed(suffix.data(), suffix.size(), Z_FINISH);
  deflateEnd(&stream);
  const auto unpacked = static_cast<uint32_t>(prefix.size() + zeros + suffix.size());
  return Concat({Text("QVRsetupFPkgFile"), U32Bytes({unpacked, static_cast<uint32_t>(payload.size())}),
                 payload});
}

struct ChildOpen {
  int32_t result = 0;
  long peakMiB = -1;
};

// The resident size of this process now, in KiB.
long ResidentKiB() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Opens `path` beside the check in a child process: its result and how far its peak resident
// size grew beyond what it started with.
ChildOpen OpenInChild(const std::wstring& path) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // The child starts with what the test process holds (under a sanitizer, its quarantine of
    // freed memory too): only the growth from there counts.
    const long startKiB = ResidentKiB();
    SfxArchive archive;
    ChildOpen seen;
    seen.result = archive.Open(path.c_str(), EmbeddedKeySet(), SfxArchive::CheckOrder::BesideReading);
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    seen.peakMiB = (usage.ru_maxrss - startKiB) / 1024;  // KiB on Linux
    const bool written = write(fds[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  ChildOpen seen;
  EXPECT_EQ(static_cast<ssize_t>(sizeof seen), read(fds[0], &seen, sizeof seen));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return seen;
}

// Well under what any of these files would cost if what it claims were decoded ahead.
constexpr long kPeakLimitMiB = 40;

TEST(ReadAheadMemory, AnUnsignedFileCostsLittleMoreThanItselfBeforeItsRefusal) {
  struct Case {
    const char* name;
    std::function<Bytes()> build;
  };
  const Case cases[] = {
      {"a directory record decoding to 256 MiB",
       [] {
         TestPackage p;
         p.closingKey = 3;  // not trusted: the check fails
         Bytes record = StreamedZlibRecord(
             Concat({ChunkBytes("MODE", Text("extract")), Text("SFXN"), U32Bytes({256u << 20})}),
             256u << 20, Bytes{});
         p.directoryRegion = Concat({record, BinaryBlockOver(record, 0)});
         return p.Build();
       }},
      {"a main program decoding to 56 MiB",
       [] {
         TestPackage p;
         p.closingKey = 3;
         p.entryCodec = PackageCodec::Zlib;
         p.entries[0].content.assign(56u << 20, 0);
         return p.Build();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    {
      const Bytes file = c.build();
      ASSERT_LT(file.size(), 2u << 20);
      WriteWholeFile(scratch.path() / "package.exe", file);
    }
    const ChildOpen seen = OpenInChild(scratch.Wide("package.exe"));
    EXPECT_EQ(seen.result, 1006);
    EXPECT_GE(seen.peakMiB, 0);
    EXPECT_LT(seen.peakMiB, kPeakLimitMiB);
  }
}

}  // namespace
