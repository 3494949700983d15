#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/package/payload_plan.h"

namespace {

struct FileSpec {
  const char* path;
  uint64_t size;
  bool topLevel;
};

struct PlanCase {
  const char* name;
  std::vector<FileSpec> files;
  bool customSetup = false;
  std::vector<std::string> store;
  uint64_t solidBlock = 100;  // small sizes, so that a case shows block boundaries
  uint64_t solidLimit = 40;
  uint64_t partSize = 1000;
  // One line a layout file, in layout order: "path <- entry[form]@offset", parts joined by '+'.
  // Forms: P pieces (packed, or stored if packing fails to shrink it), S stored, W whole file.
  std::vector<std::string> expected;
};

const char* FormLetter(InputForm form) {
  switch (form) {
    case InputForm::Pieces: return "P";
    case InputForm::Stored: return "S";
    case InputForm::WholeFile: return "W";
  }
  return "?";
}

std::vector<std::string> Describe(const PayloadPlan& plan) {
  std::vector<std::string> lines;
  for (const auto& file : plan.layout.files) {
    std::string line = file.path + " <-";
    if (file.sourceCount == 0) line += " nothing";
    for (uint32_t i = 0; i < file.sourceCount; ++i) {
      const PackageInput& entry = plan.entries[file.firstSource + i];
      line += std::string(i == 0 ? " " : "+") + entry.name + "[" + FormLetter(entry.form) + "]";
    }
    if (file.offset != 0) line += "@" + std::to_string(file.offset);
    lines.push_back(line);
  }
  return lines;
}

const PlanCase kCases[] = {
    {"stock setup: small files solid, a larger one under its name, nested ones numbered",
     {{"readme.txt", 10, true}, {"big.bin", 50, true}, {"docs/big.txt", 60, false},
      {"docs/a.txt", 5, false}},
     false, {}, 100, 40, 1000,
     {"big.bin <- big.bin[P]", "docs/big.txt <- ~sfx.1[P]", "docs/a.txt <- ~sfx.2[P]",
      "readme.txt <- ~sfx.2[P]@5"}},
    {"solid files by extension then path, a new block where the next would pass the size",
     {{"b.txt", 30, true}, {"a.txt", 30, true}, {"c.bin", 30, true}, {"d.txt", 30, true},
      {"e.txt", 30, true}},
     false, {}, 100, 40, 1000,
     {"c.bin <- ~sfx.0[P]", "a.txt <- ~sfx.0[P]@30", "b.txt <- ~sfx.0[P]@60",
      "d.txt <- ~sfx.1[P]", "e.txt <- ~sfx.1[P]@30"}},
    {"a file that fills a block exactly, and one of the solid limit",
     {{"a.txt", 40, true}, {"b.txt", 40, true}, {"c.txt", 20, true}, {"d.txt", 1, true}},
     false, {}, 100, 40, 1000,
     {"a.txt <- ~sfx.0[P]", "b.txt <- ~sfx.0[P]@40", "c.txt <- ~sfx.0[P]@80",
      "d.txt <- ~sfx.1[P]"}},
    {"no solid blocks: every file its own entry",
     {{"a.txt", 10, true}, {"sub/b.txt", 10, false}},
     false, {}, 0, 40, 1000,
     {"a.txt <- a.txt[P]", "sub/b.txt <- ~sfx.1[P]"}},
    {"large files in parts, the last one shorter; the part size itself is one entry",
     {{"huge.bin", 2500, true}, {"sub/exact.bin", 1000, false}},
     false, {}, 100, 40, 1000,
     {"huge.bin <- ~sfx.0[P]+~sfx.1[P]+~sfx.2[P]", "sub/exact.bin <- ~sfx.3[P]"}},
    {"packed formats and --store patterns stored whole, whatever their size",
     {{"setup.MSI", 5000, true}, {"media/logo.png", 3, false}, {"data/x.dat", 10, false},
      {"data/keep.txt", 10, false}, {"raw/y.txt", 3000, false}, {"z.txt", 50, true}},
     false, {"*.dat", "raw/*"}, 100, 40, 1000,
     {"setup.MSI <- setup.MSI[S]", "media/logo.png <- ~sfx.1[S]", "data/x.dat <- ~sfx.2[S]",
      "raw/y.txt <- ~sfx.3[S]", "z.txt <- z.txt[P]", "data/keep.txt <- ~sfx.5[P]"}},
    {"a --store pattern naming a folder stores everything under it",
     {{"assets/a/b.txt", 10, false}, {"other/c.txt", 10, false}},
     false, {"assets"}, 100, 40, 1000,
     {"assets/a/b.txt <- ~sfx.0[S]", "other/c.txt <- ~sfx.1[P]"}},
    {"custom setup: top-level files whole under their names, DLLs stored, nested as usual",
     {{"data.cab", 10, true}, {"helper.DLL", 10, true}, {"big.dat", 5000, true},
      {"sub/small.txt", 10, false}, {"sub/lib.dll", 10, false}, {"zip.zip", 10, true}},
     true, {}, 100, 40, 1000,
     {"data.cab <- data.cab[W]", "helper.DLL <- helper.DLL[S]", "big.dat <- big.dat[W]",
      "zip.zip <- zip.zip[W]", "sub/lib.dll <- ~sfx.4[P]", "sub/small.txt <- ~sfx.4[P]@10"}},
    {"custom setup: --store names a top-level file",
     {{"data.bin", 10, true}},
     true, {"data.*"}, 100, 40, 1000,
     {"data.bin <- data.bin[S]"}},
    {"stock setup: names the directory cannot hold, and the setup program's, are numbered",
     {{"\xe6\x97\xa5\xe6\x9c\xac.txt", 50, true}, {"caf\xc3\xa9.txt", 50, true},
      {"setup.ovr", 50, true}, {"SETUP.exe", 50, true}},
     false, {}, 100, 40, 1000,
     {"\xe6\x97\xa5\xe6\x9c\xac.txt <- ~sfx.0[P]", "caf\xc3\xa9.txt <- caf\xe9.txt[P]",
      "setup.ovr <- ~sfx.2[P]", "SETUP.exe <- ~sfx.3[P]"}},
    {"empty files take no entry and come last",
     {{"empty.txt", 0, true}, {"a.txt", 5, true}, {"sub/none.bin", 0, false}},
     false, {}, 100, 40, 1000,
     {"a.txt <- ~sfx.0[P]", "empty.txt <- nothing", "sub/none.bin <- nothing"}},
};

class PayloadPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PayloadPlanTest, FilesBecomeTheseEntries) {
  const PlanCase& c = GetParam();
  TreeInputs inputs;
  for (const FileSpec& spec : c.files) {
    TreeFileInput file;
    file.source = L"/in/" + std::wstring(spec.path, spec.path + std::string(spec.path).size());
    file.path = spec.path;
    file.size = spec.size;
    file.modifiedSeconds = 1700000000;
    file.topLevel = spec.topLevel;
    inputs.files.push_back(file);
  }
  inputs.emptyFolders = {"empty/folder"};
  PlanOptions options;
  options.customSetup = c.customSetup;
  options.setupEntryName = "setup.exe";
  options.storePatterns = c.store;
  options.solidBlockSize = c.solidBlock;
  options.solidFileLimit = c.solidLimit;
  options.partSize = c.partSize;
  PayloadPlan plan;
  PackageError error;
  ASSERT_TRUE(PlanPayload(inputs, options, plan, error));
  EXPECT_EQ(Describe(plan), c.expected);

  // Every entry is a layout source with its own size and kind, and the layout reads back.
  ASSERT_EQ(plan.entries.size(), plan.layout.sources.size());
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    uint64_t size = 0;
    for (const auto& piece : plan.entries[i].pieces) size += piece.length;
    EXPECT_EQ(plan.layout.sources[i].size, size) << i;
    EXPECT_EQ(plan.layout.sources[i].entryName, plan.entries[i].name);
    EXPECT_EQ(plan.layout.sources[i].kind == tree_layout::SourceKind::Stored,
              plan.entries[i].form == InputForm::Stored);
  }
  EXPECT_EQ(plan.layout.folders, inputs.emptyFolders);
  // Readers install in one pass: the files with bytes follow their bytes' order in the
  // sources, none overlapping, each inside the sources it names and holding some of each.
  std::vector<uint64_t> starts = {0};
  for (const auto& source : plan.layout.sources) starts.push_back(starts.back() + source.size);
  uint64_t previousEnd = 0;
  for (const auto& file : plan.layout.files) {
    if (file.sourceCount == 0) continue;
    const uint64_t start = starts[file.firstSource] + file.offset;
    EXPECT_GE(start, previousEnd) << file.path;
    EXPECT_LT(start, starts[file.firstSource + 1]) << file.path;
    EXPECT_GT(start + file.size, starts[file.firstSource + file.sourceCount - 1]) << file.path;
    EXPECT_LE(start + file.size, starts[file.firstSource + file.sourceCount]) << file.path;
    previousEnd = start + file.size;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PayloadPlanTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlanCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

TEST(PayloadPlanLimits, RefusesWhatThePackageCannotHold) {
  struct Refused {
    const char* name;
    TreeFileInput file;
    bool customSetup;
  };
  const Refused cases[] = {
      {"a file of 2 GiB", {L"/in/big", "big", 0x80000000ull, 0, false}, false},
      {"a custom setup's file under its name", {L"/in/Setup.EXE", "Setup.EXE", 5, 0, true}, true},
      {"a custom setup's file under a reserved name", {L"/in/setup.ovr", "setup.ovr", 5, 0, true},
       true},
      {"a custom setup's file beyond ISO 8859-1", {L"/in/x", "\xe4\xb8\xad.txt", 5, 0, true}, true},
  };
  for (const Refused& c : cases) {
    TreeInputs inputs;
    inputs.files.push_back(c.file);
    PlanOptions options;
    options.customSetup = c.customSetup;
    options.setupEntryName = "setup.exe";
    PayloadPlan plan;
    PackageError error;
    EXPECT_FALSE(PlanPayload(inputs, options, plan, error)) << c.name;
    EXPECT_EQ(error.kind, PackageErrorKind::BadInput) << c.name;
  }
}

}  // namespace
