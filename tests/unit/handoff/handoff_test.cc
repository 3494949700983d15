// The hand-off against the real registry of the Wine prefix, a real workspace folder and the
// test bridge library, in a process that has restricted its DLL search the way the bootstrapper
// does at entry.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "handoff/handoff.h"
#include "unit/handoff/installed_product.h"

namespace {

using handoff_test::BridgeKind;
using handoff_test::kCurrentFallbackKey;
using handoff_test::kCurrentKey;
using handoff_test::kOlderKey;

constexpr uint32_t kBusy = 0x2000000a;
constexpr wchar_t kCommandLine[] = L"/sfx /sfxstorage \"C:\\ws\" /srcpath \"C:\\src\"";

// A registry value; "$P" in its data stands for the product folder.
struct Value {
  const wchar_t* key;
  const wchar_t* name;
  std::wstring data;
  bool terminated = true;
};

struct Notice {
  std::wstring text;
  std::wstring caption;
  uint32_t style = 0;
};
std::vector<Notice> g_notices;

void RecordNotice(const wchar_t* text, const wchar_t* caption, uint32_t style) {
  g_notices.push_back({text, caption, style});
}

enum class Expect { Unchanged, Replaced, Stop };

struct FlowCase {
  const char* name;  // test name suffix
  std::vector<const wchar_t*> files;
  std::vector<Value> values;
  BridgeKind bridge = BridgeKind::Probe;
  uint32_t result = 0;                   // the bridge's answer
  std::optional<uint32_t> status;        // written through the status address when set
  bool quiet = false;
  Expect expect = Expect::Unchanged;
  const wchar_t* received = nullptr;     // "utf16" or "ansi": how the bridge got the path
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

const std::vector<const wchar_t*> kSuitePackage = {L"part-prg1.zpv", L"prod-zlt.zpv"};
const std::vector<Value> kCurrentProduct = {{kCurrentKey, L"Product", L"zlt"},
                                            {kCurrentKey, L"ProgramFolder", L"$P"}};

class HandoffTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

  void SetUp() override {
    if (!registry_.ready()) GTEST_SKIP() << "the product family's keys exist in this prefix";
    g_notices.clear();
    setupPath_ = workspace_.Join(L"orvane.setup");
    ASSERT_TRUE(workspace_.Touch(L"orvane.setup"));
  }

  void Prepare(BridgeKind kind, const std::vector<const wchar_t*>& files,
               const std::vector<Value>& values) {
    product_.emplace(kind);
    ASSERT_TRUE(product_->ok());
    for (const wchar_t* file : files) ASSERT_TRUE(workspace_.Touch(file));
    for (const Value& value : values) {
      std::wstring data = value.data;
      for (size_t at = data.find(L"$P"); at != std::wstring::npos; at = data.find(L"$P")) {
        data.replace(at, 2, product_->path());
      }
      ASSERT_TRUE(value.terminated ? registry_.SetText(value.key, value.name, data)
                                   : registry_.SetUnterminated(value.key, value.name, data));
    }
  }

  HandoffDecision Run(bool quiet = false) {
    ScopedBusyNoticeHookForTesting hook(RecordNotice);
    path_ = setupPath_;
    commandLine_ = kCommandLine;
    exitCode_ = 0;
    const HandoffOutcome outcome =
        HandOffToInstalledProduct(workspace_.path(), quiet, path_, commandLine_, exitCode_);
    silenceReport_ = outcome.silenceReport;
    const HandoffDecision decision = outcome.decision;
    EXPECT_EQ(GetModuleHandleW(product_->BridgePath().c_str()), nullptr)
        << "the bridge library is still loaded";
    EXPECT_EQ(GetModuleHandleW(L"probe_log.dll"), nullptr) << "its dependency is still loaded";
    return decision;
  }

  handoff_test::ScopedProductRegistry registry_;
  handoff_test::ScopedFolder workspace_;
  std::optional<handoff_test::ProductFolder> product_;
  std::wstring setupPath_;
  std::wstring path_;
  std::wstring commandLine_;
  uint32_t exitCode_ = 0;
  bool silenceReport_ = false;
};

class HandoffFlowTest : public HandoffTest, public testing::WithParamInterface<FlowCase> {};

TEST_P(HandoffFlowTest, DecidesAsTheProductAndItsBridgeSay) {
  const FlowCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare(c.bridge, c.files, c.values));
  ASSERT_TRUE(product_->Answer(c.result, c.status));

  const HandoffDecision decision = Run(c.quiet);

  const std::vector<std::wstring> calls = product_->CallLog();
  if (c.received == nullptr) {
    EXPECT_TRUE(calls.empty()) << "the bridge was called";
  } else {
    EXPECT_EQ(calls, std::vector<std::wstring>{std::wstring(c.received) + L" " + setupPath_});
  }
  switch (c.expect) {
    case Expect::Unchanged:
      EXPECT_EQ(decision, HandoffDecision::Unchanged);
      EXPECT_EQ(path_, setupPath_);
      EXPECT_EQ(commandLine_, kCommandLine);
      EXPECT_TRUE(g_notices.empty());
      EXPECT_FALSE(silenceReport_);
      break;
    case Expect::Replaced:
      EXPECT_EQ(decision, HandoffDecision::Replaced);
      EXPECT_EQ(path_, product_->InstalledSetupPath());
      EXPECT_EQ(GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES, true)
          << "the bridge's copy of setup is not where the new path points";
      EXPECT_EQ(commandLine_, std::wstring(kCommandLine) + L" /spawnfordeleter");
      EXPECT_TRUE(g_notices.empty());
      EXPECT_FALSE(silenceReport_);
      break;
    case Expect::Stop:
      EXPECT_EQ(decision, HandoffDecision::Stop);
      EXPECT_EQ(exitCode_, kBusy);
      EXPECT_EQ(path_, setupPath_);
      EXPECT_EQ(commandLine_, kCommandLine);
      EXPECT_TRUE(silenceReport_) << "the driver's report would show a second box";
      if (c.quiet) {
        EXPECT_TRUE(g_notices.empty());
      } else {
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_EQ(g_notices[0].text,
                  L"Setup cannot be started at this time.\norvane! is currently updating.\n"
                  L"Please wait until it finishes and run setup again.");
        EXPECT_EQ(g_notices[0].caption, L"Setup Selfextract");
        EXPECT_EQ(g_notices[0].style, static_cast<uint32_t>(MB_ICONERROR));
      }
      break;
  }
}

FlowCase Accepted(const char* name, const std::vector<Value>& values, const wchar_t* received,
                  std::vector<const wchar_t*> files = kSuitePackage) {
  FlowCase c{};
  c.name = name;
  c.files = std::move(files);
  c.values = values;
  c.expect = Expect::Replaced;
  c.received = received;
  return c;
}

FlowCase Answered(const char* name, const std::vector<Value>& values, const wchar_t* received,
                  uint32_t result, std::optional<uint32_t> status, bool quiet, Expect expect) {
  FlowCase c = Accepted(name, values, received);
  c.result = result;
  c.status = status;
  c.quiet = quiet;
  c.expect = expect;
  return c;
}

FlowCase Untouched(const char* name, std::vector<const wchar_t*> files,
                   const std::vector<Value>& values, BridgeKind bridge = BridgeKind::Probe) {
  FlowCase c{};
  c.name = name;
  c.files = std::move(files);
  c.values = values;
  c.bridge = bridge;
  return c;
}

const std::vector<Value> kLegacyProduct = {{kOlderKey, L"Product", L"zk_pro"},
                                           {kOlderKey, L"ProgramFolder", L"$P"}};

const FlowCase kFlowCases[] = {
    // Accepted: the installed product's copy of setup runs instead.
    Accepted("CurrentKey", kCurrentProduct, L"utf16"),
    Accepted("SecondCurrentKeyWhenTheFirstIsMissing",
             {{kCurrentFallbackKey, L"Product", L"ZLT"},
              {kCurrentFallbackKey, L"ProgramFolder", L"$P"}},
             L"utf16"),
    Accepted("FirstCurrentKeyBeforeTheSecond",
             {{kCurrentKey, L"Product", L"zlt"},
              {kCurrentKey, L"ProgramFolder", L"$P"},
              {kCurrentFallbackKey, L"Product", L"zlt"},
              {kCurrentFallbackKey, L"ProgramFolder", L"$P-other"}},
             L"utf16"),
    Accepted("LegacyEditionInCapitalsGets8BitText",
             {{kOlderKey, L"Product", L"ZK_PRO"}, {kOlderKey, L"ProgramFolder", L"$P"}}, L"ansi"),
    Accepted("LegacyNet",
             {{kOlderKey, L"Product", L"zk_net"}, {kOlderKey, L"ProgramFolder", L"$P"}}, L"ansi"),
    Accepted("LegacySrvBeforeACurrentKey",
             {{kOlderKey, L"Product", L"zk_srv"},
              {kOlderKey, L"ProgramFolder", L"$P"},
              {kCurrentKey, L"Product", L"zlt"},
              {kCurrentKey, L"ProgramFolder", L"$P-other"}},
             L"ansi"),
    Accepted("OlderKeyWithAnotherCodeLeavesItToTheCurrentKey",
             {{kOlderKey, L"Product", L"zk_home"},
              {kOlderKey, L"ProgramFolder", L"$P-other"},
              {kCurrentKey, L"Product", L"zlt"},
              {kCurrentKey, L"ProgramFolder", L"$P"}},
             L"utf16"),
    Accepted("CurrentKeyWithoutProductJudgedByTheOlderKeysText",
             {{kOlderKey, L"Product", L"zlt"},
              {kOlderKey, L"ProgramFolder", L"$P-other"},
              {kCurrentKey, L"ProgramFolder", L"$P"}},
             L"utf16"),
    Accepted("Orvane4ProgramFolderWhenProgramFolderIsMissing",
             {{kCurrentKey, L"Product", L"zlt"}, {kCurrentKey, L"Orvane4ProgramFolder", L"$P"}},
             L"utf16"),
    Accepted("Orvane4ProgramFolderWhenProgramFolderIsTooLongToRead",
             {{kCurrentKey, L"Product", L"zlt"},
              {kCurrentKey, L"ProgramFolder", L"C:\\" + std::wstring(300, L'x')},
              {kCurrentKey, L"Orvane4ProgramFolder", L"$P"}},
             L"utf16"),
    Accepted("ValuesOfAnotherTypeWithoutTerminator",
             {{kCurrentKey, L"Product", L"zlt", false},
              {kCurrentKey, L"ProgramFolder", L"$P", false}},
             L"utf16"),
    Accepted("DescriptorNamesInCapitals", kCurrentProduct, L"utf16",
             {L"PART-PRG7.ZPV", L"PROD-ZLT.ZPV"}),
    Answered("StatusOtherThanBusyWithSuccess", kCurrentProduct, L"utf16", 0, 7, false,
             Expect::Replaced),

    // Busy: the run stops, with the notice unless quiet, and the status as the exit code.
    Answered("BusyQuiet", kCurrentProduct, L"utf16", 0, kBusy, true, Expect::Stop),
    Answered("BusyShowsTheNotice", kCurrentProduct, L"utf16", 0, kBusy, false, Expect::Stop),
    Answered("BusyWhateverTheResult", kCurrentProduct, L"utf16", 1, kBusy, false, Expect::Stop),
    Answered("BusyLegacy", kLegacyProduct, L"ansi", 0, kBusy, true, Expect::Stop),

    // Declined by the bridge: the workspace's setup runs.
    Answered("BridgeFails", kCurrentProduct, L"utf16", 1, std::nullopt, false, Expect::Unchanged),
    Answered("BridgeFailsWithAnotherStatus", kCurrentProduct, L"utf16", 0x80004005, 0x2000000b,
             true, Expect::Unchanged),

    // Nothing to hand off: the bridge is never called.
    Untouched("NoPartFile", {L"prod-zlt.zpv"}, kCurrentProduct),
    Untouched("NoDescriptor", {L"part-prg1.zpv"}, kCurrentProduct),
    Untouched("AnotherEditionsDescriptor", {L"part-prg1.zpv", L"prod-zpro.zpv"},
              kCurrentProduct),
    Untouched("NoKey", kSuitePackage, {}),
    Untouched("CurrentKeyWithLegacyCode", kSuitePackage,
              {{kCurrentKey, L"Product", L"zk_pro"}, {kCurrentKey, L"ProgramFolder", L"$P"}}),
    Untouched("CurrentKeyWithoutProduct", kSuitePackage,
              {{kCurrentKey, L"ProgramFolder", L"$P"}}),
    Untouched("LegacyCodeInTheSecondCurrentKey", kSuitePackage,
              {{kCurrentFallbackKey, L"Product", L"zk_pro"},
               {kCurrentFallbackKey, L"ProgramFolder", L"$P"}}),
    Untouched("NoFolderValue", kSuitePackage, {{kCurrentKey, L"Product", L"zlt"}}),
    Untouched("ProductFillingTheWholeBuffer", kSuitePackage,
              {{kCurrentKey, L"Product", std::wstring(100, L'z'), false},
               {kCurrentKey, L"ProgramFolder", L"$P"}}),
    Untouched("NoLibrary", kSuitePackage, kCurrentProduct, BridgeKind::None),
    Untouched("NoExport", kSuitePackage, kCurrentProduct, BridgeKind::WithoutExport),
    Untouched("LibraryWhoseDependencyIsMissing", kSuitePackage, kCurrentProduct,
              BridgeKind::ProbeWithoutDependency),
};

INSTANTIATE_TEST_SUITE_P(Cases, HandoffFlowTest, testing::ValuesIn(kFlowCases),
                         [](const testing::TestParamInfo<FlowCase>& flow) {
                           return std::string(flow.param.name);
                         });

// A relative folder would resolve against the current folder, which is where the bridge of this
// test sits; it must not be loaded from there.
TEST_F(HandoffTest, RelativeProgramFolderIsNotLoadedFromTheCurrentFolder) {
  ASSERT_NO_FATAL_FAILURE(Prepare(BridgeKind::Probe, kSuitePackage,
                                  {{kCurrentKey, L"Product", L"zlt"},
                                   {kCurrentKey, L"ProgramFolder", L"Orvane X"}}));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  const std::wstring parent = product_->path().substr(0, product_->path().find_last_of(L'\\'));
  ASSERT_TRUE(SetCurrentDirectoryW(parent.c_str()));
  const HandoffDecision decision = Run();
  SetCurrentDirectoryW(previous);

  EXPECT_EQ(decision, HandoffDecision::Unchanged);
  EXPECT_TRUE(product_->CallLog().empty());
}

}  // namespace
