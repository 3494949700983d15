// The progress window of real bootstrapper runs, watched from this process: a thread finds the
// run's window by class and process, reads its geometry and samples its bar while the package
// is written out.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/process_windows.h"
#include "e2e/common/sandbox.h"

namespace e2e {
namespace {

constexpr wchar_t kForegroundEventName[] = L"qvrSetupIsForeground";
// Many incompressible entries: writing each one out is a file of its own and a step of the bar,
// so the bar moves often enough for a watcher to see it.
constexpr int kEntries = 160;
constexpr size_t kEntryBytes = 64u << 10;

struct Observation {
  bool seen = false;
  LONG style = 0;
  RECT frame{};
  RECT client{};
  RECT clip{};  // the animation in client coordinates
  RECT bar{};   // the progress control in client coordinates
  bool marqueeSeen = false;
  LRESULT range = 0;
  std::vector<LRESULT> positions;  // successive distinct positions
  ULONGLONG firstSeenMs = 0;
  ULONGLONG goneMs = 0;  // 0: not seen going
};

HWND FindProgressWindow(DWORD process) {
  return e2e::FindTopLevelWindow(process, L"AniProgressClass");
}

RECT RectInParent(HWND parent, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Never blocks on a window whose thread is going away.
LRESULT Ask(HWND window, UINT message, WPARAM wParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, 200, &result)) return -1;
  return static_cast<LRESULT>(result);
}

// Watches the progress window of one process, from the moment the run's process id is known.
class ProgressWindowWatcher {
 public:
  // `onFirstSight` runs once on the watcher's thread when the window appears.
  explicit ProgressWindowWatcher(std::function<void(HWND)> onFirstSight = {})
      : onFirstSight_(std::move(onFirstSight)), thread_([this] { Loop(); }) {}
  ~ProgressWindowWatcher() { Stop(); }

  void Watch(const PROCESS_INFORMATION& process) { process_.store(process.dwProcessId); }

  Observation Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void Loop() {
    HWND window = nullptr;
    while (!stop_.load()) {
      const DWORD process = process_.load();
      if (process != 0 && !window) {
        // Found during creation it is not sized yet; it shows once it is complete.
        HWND found = FindProgressWindow(process);
        if (found && IsWindowVisible(found)) {
          window = found;
          FirstSight(window);
        }
      }
      if (window && !seen_.goneMs) Sample(window);
      Sleep(1);
    }
  }

  void FirstSight(HWND window) {
    seen_.seen = true;
    seen_.firstSeenMs = GetTickCount64();
    seen_.style = GetWindowLongW(window, GWL_STYLE);
    GetWindowRect(window, &seen_.frame);
    GetClientRect(window, &seen_.client);
    seen_.clip = RectInParent(window, GetDlgItem(window, 1000));
    seen_.bar = RectInParent(window, GetDlgItem(window, 1001));
    if (onFirstSight_) onFirstSight_(window);
  }

  void Sample(HWND window) {
    if (!IsWindow(window)) {
      seen_.goneMs = GetTickCount64();
      return;
    }
    HWND bar = GetDlgItem(window, 1001);
    if ((GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE) != 0) seen_.marqueeSeen = true;
    const LRESULT range = Ask(bar, PBM_GETRANGE, FALSE);  // the upper limit
    const LRESULT position = Ask(bar, PBM_GETPOS, 0);
    if (range < 0 || position < 0 || !IsWindow(window)) return;
    seen_.range = range;
    if (seen_.positions.empty() || seen_.positions.back() != position) {
      seen_.positions.push_back(position);
    }
  }

  std::function<void(HWND)> onFirstSight_;
  std::atomic<DWORD> process_{0};
  std::atomic<bool> stop_{false};
  Observation seen_;  // the watcher thread's until Stop() joins it
  std::thread thread_;
};

// Entries of several MiB that do not compress, so that writing them out takes a while.
std::vector<std::wstring> WriteLargeEntries(Sandbox& box) {
  std::vector<std::wstring> paths;
  uint32_t state = 2463534242u;
  for (int i = 0; i < kEntries; ++i) {
    std::string bytes(kEntryBytes, '\0');
    for (char& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state >> 24);
    }
    paths.push_back(box.Join(L"entry" + std::to_wstring(i) + L".bin"));
    EXPECT_TRUE(WriteTextFile(paths.back(), bytes));
  }
  return paths;
}

// sfxpack with the fast codec (the rig's builder uses the default, LZMA, which takes long on
// incompressible bytes). Empty on failure, with `log` saying why.
std::wstring BuildLargeInstaller(Sandbox& box, std::string* log) {
  const std::wstring output = box.Join(L"large.exe");
  std::wstring arguments = L"build --stub " + QuoteArgument(StubPath()) + L" --setup " +
                           QuoteArgument(ProbePath()) + L" --name Large --key " +
                           QuoteArgument(KeyFilePath()) + L" --codec zlib -o " +
                           QuoteArgument(output);
  for (const std::wstring& file : WriteLargeEntries(box)) arguments += L" " + QuoteArgument(file);
  RunOptions options;
  options.arguments = arguments;
  options.outputFile = box.Join(L"sfxpack.log");
  options.timeoutMs = 120000;
  const RunOutcome outcome = RunProgram(SfxpackPath(), options);
  if (outcome.ok() && outcome.exitCode == 0 && FileExists(output)) return output;
  ReadWholeFile(options.outputFile, log);
  *log += "\nsfxpack exit code " + std::to_string(outcome.exitCode);
  return L"";
}

class ProgressE2e : public testing::Test {
 protected:
  // One installer with large entries serves every case that needs its window to stay a while;
  // packing them is the slow part.
  static void SetUpTestSuite() {
    shared_ = new Sandbox;
    std::string log;
    largeInstaller_ = new std::wstring(BuildLargeInstaller(*shared_, &log));
    if (largeInstaller_->empty()) std::printf("%s\n", log.c_str());
  }
  static void TearDownTestSuite() {
    delete largeInstaller_;
    delete shared_;
  }

  std::wstring Build(PackageSpec spec) {
    const std::wstring data = box_.Join(L"data.txt");
    EXPECT_TRUE(WriteTextFile(data, "entry bytes"));
    spec.files.push_back(data);
    std::string log;
    const std::wstring installer = box_.Build(spec, L"setup.exe", &log);
    EXPECT_FALSE(installer.empty()) << log;
    return installer;
  }

  RunOutcome RunWatched(const std::wstring& installer, const std::wstring& arguments,
                        ProgressWindowWatcher& watcher) {
    RunOptions options;
    options.beforeResume = [&](const PROCESS_INFORMATION& process) { watcher.Watch(process); };
    return box_.Run(installer, arguments, options);
  }

  static Sandbox* shared_;
  static std::wstring* largeInstaller_;
  Sandbox box_;
  MessageBoxWatcher boxes_;  // a stray message box fails the case instead of hanging it
};

Sandbox* ProgressE2e::shared_ = nullptr;
std::wstring* ProgressE2e::largeInstaller_ = nullptr;

TEST_F(ProgressE2e, WindowShowsOnlyWithoutTheQuietAndInstallerSwitches) {
  const std::wstring& installer = *largeInstaller_;
  ASSERT_FALSE(installer.empty());
  const struct {
    const wchar_t* arguments;
    bool window;
  } cases[] = {
      {L"", true},           {L"/silent", false}, {L"/verysilent", false},
      {L"/oem", false},      {L"/msi", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "arguments \"" << Utf8(c.arguments) << "\"");
    ProgressWindowWatcher watcher;
    const RunOutcome outcome = RunWatched(installer, c.arguments, watcher);
    const Observation seen = watcher.Stop();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(seen.seen, c.window);
  }
  EXPECT_EQ(box_.Runs().size(), std::size(cases));
  EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(ProgressE2e, WindowGeometryAndABarThatFollowsTheWrittenBytes) {
  const std::wstring& installer = *largeInstaller_;
  ASSERT_FALSE(installer.empty());
  ProgressWindowWatcher watcher;
  const RunOutcome outcome = RunWatched(installer, L"", watcher);
  const Observation seen = watcher.Stop();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  ASSERT_TRUE(seen.seen);
  std::printf("window seen for %llu ms; %zu bar positions sampled, range %lld\n",
              seen.goneMs ? seen.goneMs - seen.firstSeenMs : 0ull, seen.positions.size(),
              static_cast<long long>(seen.range));

  EXPECT_EQ(seen.style & (WS_CAPTION | WS_SYSMENU), 0);
  EXPECT_EQ(seen.clip.left, 6);
  EXPECT_EQ(seen.clip.top, 6);
  EXPECT_EQ(seen.clip.right - seen.clip.left, 260);
  EXPECT_EQ(seen.clip.bottom - seen.clip.top, 40);
  EXPECT_EQ(seen.bar.left, 6);
  EXPECT_EQ(seen.bar.top, 52);
  EXPECT_EQ(seen.bar.right - seen.bar.left, 260);
  EXPECT_EQ(seen.bar.bottom - seen.bar.top, 15);
  EXPECT_EQ(seen.frame.left, GetSystemMetrics(SM_CXSCREEN) / 2 - seen.client.right / 2);
  EXPECT_EQ(seen.frame.top, GetSystemMetrics(SM_CYSCREEN) / 2 - seen.client.bottom / 2);

  // The range is the package's entry bytes; the bar only moves forward within it.
  EXPECT_GE(seen.range, static_cast<LRESULT>(kEntries * kEntryBytes));
  std::vector<LRESULT> moving;
  for (LRESULT p : seen.positions) {
    if (p > 0) moving.push_back(p);
  }
  EXPECT_GE(moving.size(), 3u) << "the bar moved as entries were written";
  for (size_t i = 1; i < moving.size(); ++i) EXPECT_GT(moving[i], moving[i - 1]);
  for (LRESULT p : moving) EXPECT_LE(p, seen.range);
  EXPECT_NE(seen.goneMs, 0u) << "the window closed before the run ended";
}

TEST_F(ProgressE2e, WindowIsGoneBeforeTheSetupProgramRuns) {
  PackageSpec spec;
  spec.setup = WindowsPathFromHost(SFX_E2E_WINDOW_CHECK);
  const std::wstring installer = Build(spec);
  ASSERT_FALSE(installer.empty());
  ProgressWindowWatcher watcher;
  const RunOutcome outcome = RunWatched(installer, L"", watcher);
  const Observation seen = watcher.Stop();
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(outcome.exitCode, 0u) << "3: setup found the progress window of its starter";
}

TEST_F(ProgressE2e, ForegroundEventFromAnotherProcessClosesTheWindow) {
  const std::wstring& installer = *largeInstaller_;
  ASSERT_FALSE(installer.empty());
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kForegroundEventName);
  ASSERT_NE(event, nullptr);
  ResetEvent(event);
  HANDLE uiThread = nullptr;
  ULONGLONG setMs = 0;
  ProgressWindowWatcher watcher([&](HWND window) {
    uiThread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(window, nullptr));
    setMs = GetTickCount64();
    SetEvent(event);
  });
  const RunOutcome outcome = RunWatched(installer, L"", watcher);
  const Observation seen = watcher.Stop();
  ResetEvent(event);
  CloseHandle(event);

  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u) << "the run completes without its window";
  EXPECT_EQ(box_.Runs().size(), 1u);
  ASSERT_TRUE(seen.seen);
  ASSERT_NE(seen.goneMs, 0u);
  std::printf("window gone %llu ms after the event was set\n", seen.goneMs - setMs);
  // The display polls every 100 ms; allow for a loaded machine.
  EXPECT_LT(seen.goneMs - setMs, 1000u);
  ASSERT_NE(uiThread, nullptr);
  EXPECT_EQ(WaitForSingleObject(uiThread, 0), WAIT_OBJECT_0) << "the UI thread has ended";
  CloseHandle(uiThread);
}

}  // namespace
}  // namespace e2e
