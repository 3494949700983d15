// The folder-tree end-to-end fixture: a sandbox, installers built by sfxpack.exe from folders
// around the built stub, and the comparison of an installed tree with its source.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/sandbox.h"
#include "e2e/setup/stock_setup_fixture.h"
#include "e2e/tree/tree_snapshot.h"

namespace e2e {

constexpr int64_t kTreeFileTime = 1234567890;  // 2009-02-13, a time no file here has by chance

// Paths the two snapshots disagree on, at most a few, so that a tree of thousands stays readable.
inline void ExpectSameTree(const TreeSnapshot& expected, const TreeSnapshot& installed) {
  std::string differences;
  int shown = 0;
  auto note = [&](const std::string& path, const std::string& want, const std::string& got) {
    if (++shown <= 8) differences += "  " + path + ": expected [" + want + "], got [" + got + "]\n";
  };
  for (const auto& item : expected) {
    const auto found = installed.find(item.first);
    const std::string got = found == installed.end() ? "missing" : found->second;
    if (got != item.second) note(item.first, item.second, got);
  }
  for (const auto& item : installed) {
    if (expected.count(item.first) == 0) note(item.first, "nothing", item.second);
  }
  EXPECT_EQ(shown, 0) << shown << " paths differ:\n" << differences;
}

class TreeInstall : public ::testing::Test {
 protected:
  void SetUp() override { box_.SetProbeExit(L"0"); }

  // Builds an installer around the built stub from `options` and the ARG list `arguments`.
  std::wstring Build(const std::wstring& options, const std::vector<std::wstring>& arguments) {
    const std::wstring installer = box_.Join(L"installer.exe");
    std::wstring command = L"build --stub " + QuoteArgument(StubPath()) +
                           L" --name \"Tree\" --key " + QuoteArgument(KeyFilePath()) + L" " +
                           options + L" -o " + QuoteArgument(installer);
    for (const std::wstring& argument : arguments) command += L" " + QuoteArgument(argument);
    const std::string log = RunSfxpack(command, box_.Join(L"sfxpack.log"));
    EXPECT_EQ(log, "");
    return log.empty() ? installer : std::wstring();
  }

  std::wstring Target() const { return box_.Join(L"target"); }
  std::wstring TargetOption() const { return L"--target " + QuoteArgument(Target()); }

  // The folder `source`\Product as a publisher has one: nested folders, names in several
  // scripts, an empty file and an empty folder, and an archive stored rather than packed again.
  void WriteProduct(const std::wstring& source) {
    const struct {
      const char* path;
      std::string bytes;
    } files[] = {
        {"Product/readme.txt", "Tree Product\r\n"},
        {"Product/bin/engine.dll", NoiseBytes(150000, 7) + std::string(150000, 'e')},
        {"Product/docs/日本語/説明書.txt", "インストールの説明\r\n"},
        {"Product/docs/Ελληνικά/οδηγός.txt", "Οδηγός εγκατάστασης\r\n"},
        {"Product/docs/Café crème/résumé d'été.txt", "Résumé\r\n"},
        {"Product/data/empty.dat", ""},
        {"Product/data/bundle.zip", NoiseBytes(200000, 11)},
        {"Product/deep/a/b/c/d/e/leaf.txt", "deep\r\n"},
    };
    for (const auto& file : files) {
      ASSERT_TRUE(WriteTreeFile(source, file.path, file.bytes, kTreeFileTime)) << file.path;
    }
    ASSERT_TRUE(MakeTreeFolder(source, "Product/cache/empty"));
  }

  // How `sfxpack list --json` says each file of the installer's tree lies in the package: path ->
  // (storage, number of entries holding its bytes). Empty when the listing fails.
  std::map<std::string, std::pair<std::string, size_t>> ListedForms(const std::wstring& installer) {
    RunOptions options;
    options.arguments = L"list --json " + QuoteArgument(installer);
    options.outputFile = box_.Join(L"list.json");
    const RunOutcome outcome = RunProgram(SfxpackPath(), options);
    std::string printed;
    ReadWholeFile(options.outputFile, &printed);
    std::map<std::string, std::pair<std::string, size_t>> forms;
    EXPECT_TRUE(outcome.ok() && outcome.exitCode == 0) << printed;
    const nlohmann::json listing = nlohmann::json::parse(printed, nullptr, false);
    if (!listing.is_object() || !listing.contains("tree")) return forms;
    for (const auto& file : listing["tree"]["files"]) {
      forms[file["path"].get<std::string>()] = {file["storage"].get<std::string>(),
                                               file["sources"].size()};
    }
    return forms;
  }

  // A copy of `file` in the folder `folder` (made when missing), its time kept; the copy's path.
  std::wstring CopyInto(const std::wstring& file, const std::wstring& folder) {
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + file.substr(file.rfind(L'\\'));
    EXPECT_TRUE(CopyFileW(file.c_str(), copy.c_str(), TRUE)) << Utf8(copy);
    return copy;
  }

  Sandbox box_;
  MessageBoxWatcher watcher_;
};

}  // namespace e2e
