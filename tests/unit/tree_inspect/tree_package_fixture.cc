/*
 * Builds test packages that carry a tree layout. TreeLayoutBuilder grows a tree_layout::Layout and
 * a list of source byte buffers together, so a source's index in sources is also its index in
 * layout.sources and the index its files name. BuildTreePackage writes those buffers and the
 * encoded layout as package inputs and passes them to BuildPackageFile. BuildPlannedTreePackage
 * instead leaves the split into sources to PlanPayload. SampleTree and LayoutRoundTrips give the
 * tests a fixed tree and a check that its layout encodes and decodes.
 */
#include "unit/tree_inspect/tree_package_fixture.h"

#include <gtest/gtest.h>

#include "auth/sha256_digest.h"
#include "base/utf8.h"
#include "tools/package/package_file.h"
#include "tools/package/payload_plan.h"
#include "unit/tools/tool_fixtures.h"

// Size and SHA-256 always come from the file's own bytes. The caller supplies only where those
// bytes live: the first source index, how many consecutive sources hold them, and the offset
// inside the first one.
void TreeLayoutBuilder::AddFile(const TreeFile& file, uint32_t firstSource, uint32_t sourceCount,
                                uint64_t offset) {
  tree_layout::File entry;
  entry.path = file.path;
  entry.size = file.bytes.size();
  entry.time = file.time;
  Sha256(file.bytes.data(), file.bytes.size(), entry.sha256);
  entry.firstSource = firstSource;
  entry.sourceCount = sourceCount;
  entry.offset = offset;
  layout.files.push_back(entry);
}

void TreeLayoutBuilder::Solid(const std::vector<TreeFile>& files) {
  // The new source's index is the current count, which matches layout.sources because every method
  // here grows both lists together.
  const auto index = static_cast<uint32_t>(sources.size());
  std::vector<uint8_t> bytes;
  for (const TreeFile& file : files) {
    // The offset is taken before appending, so it is the byte count already in the source: in
    // SampleTree the three files land at 0, 3000 and 4200, and the source is 4210 bytes.
    AddFile(file, index, 1, bytes.size());
    bytes.insert(bytes.end(), file.bytes.begin(), file.bytes.end());
  }
  layout.sources.push_back(
      {tree_layout::SourceKind::Record, bytes.size(), tree_layout::SyntheticName(index)});
  sources.push_back(bytes);
}

void TreeLayoutBuilder::Parts(const TreeFile& file, size_t count) {
  const auto first = static_cast<uint32_t>(sources.size());
  const size_t size = file.bytes.size();
  for (size_t i = 0; i < count; ++i) {
    // Multiplying before dividing pushes the remainder toward later parts and makes the last part
    // end exactly at size: 10 bytes in 3 parts gives 0-3, 3-6 and 6-10.
    std::vector<uint8_t> part(file.bytes.begin() + size * i / count,
                              file.bytes.begin() + size * (i + 1) / count);
    const auto index = static_cast<uint32_t>(sources.size());
    layout.sources.push_back(
        {tree_layout::SourceKind::Record, part.size(), tree_layout::SyntheticName(index)});
    sources.push_back(part);
  }
  // The parts are consecutive sources starting at first, and the file begins at offset 0 of the
  // first part.
  AddFile(file, first, static_cast<uint32_t>(count), 0);
}

void TreeLayoutBuilder::Empty(const std::string& path, uint32_t time) {
  // An empty file names no source: its count is 0, and its first source and offset are left at 0.
  AddFile({path, {}, time}, 0, 0, 0);
}

std::wstring BuildTreePackage(const ScratchFolder& scratch, const std::string& name,
                              const TreeLayoutBuilder& tree,
                              const std::function<void(std::vector<uint8_t>&)>& tamper) {
  const std::filesystem::path inputs = scratch.Path("inputs-" + name);
  std::filesystem::create_directories(inputs);
  BuildRequest request;
  request.stubPath = (inputs / "stub.exe").wstring();
  WriteWholeFile(inputs / "stub.exe", MinimalPeImage());
  WriteWholeFile(inputs / "setup.exe", MinimalPeImage());
  request.entries.push_back({(inputs / "setup.exe").wstring(), "setup.exe"});
  for (size_t i = 0; i < tree.sources.size(); ++i) {
    const std::string entry = tree_layout::SyntheticName(static_cast<uint32_t>(i));
    WriteWholeFile(inputs / entry, tree.sources[i]);
    request.entries.push_back({(inputs / entry).wstring(), entry});
  }
  std::vector<uint8_t> encoded = tree_layout::Encode(tree.layout);
  // Tampering happens after encoding and before the entry is written, so the package carries the
  // altered layout bytes, letting tests hand readers malformed layouts.
  if (tamper) tamper(encoded);
  WriteWholeFile(inputs / tree_layout::kEntryName, encoded);
  request.entries.push_back({(inputs / tree_layout::kEntryName).wstring(), tree_layout::kEntryName});
  request.packageName = "Tree";
  request.commandTemplate = "%CMDLINE%";
  request.codec = PackageCodec::Zlib;
  KeyFileSigner signer = TestKeySigner();
  const std::wstring path = scratch.Path(name).wstring();
  BuildLayout built;
  PackageError error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void; the
  // path is returned even when the build fails.
  EXPECT_TRUE(BuildPackageFile(request, signer, path, built, error)) << WideToUtf8(error.detail);
  return path;
}

TreeLayoutBuilder SampleTree() {
  TreeLayoutBuilder tree;
  tree.Solid({{"docs/readme.txt", TextBytes(3000, 1), 1600000000},
              {kUnicodePath,
               TextBytes(1200, 2), 1600000100},
              {"top.txt", TextBytes(10, 3), 1600000200}});
  tree.Solid({{"bin/x64/tool.dll", RandomBytes(5000, 4), 1600000300}});
  // Three parts of 30000 bytes become sources 2 to 4, after the solid source 0 and tool.dll's
  // source 1.
  tree.Parts({"big/data.bin", TextBytes(90000, 5), 1600000400}, 3);
  tree.Empty("empty.dat", 1600000500);
  tree.Folder("logs/empty");
  return tree;
}

bool LayoutRoundTrips() {
  // Reports only whether Decode accepts the encoded bytes.
  const std::vector<uint8_t> encoded = tree_layout::Encode(SampleTree().layout);
  tree_layout::Layout decoded;
  std::string reason;
  return tree_layout::Decode(encoded.data(), encoded.size(), decoded, reason);
}

std::wstring BuildPlannedTreePackage(const ScratchFolder& scratch, const std::string& name,
                                     const std::vector<TreeFile>& files,
                                     const std::vector<std::string>& emptyFolders) {
  const std::filesystem::path inputs = scratch.Path("inputs-" + name);
  std::filesystem::create_directories(inputs);
  TreeInputs tree;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path source = inputs / ("file" + std::to_string(i));
    WriteWholeFile(source, files[i].bytes);
    SetModificationTime(source.wstring(), files[i].time);
    // The last field is true only for paths with no '/', that is, files at the tree's root.
    tree.files.push_back({source.wstring(), files[i].path, files[i].bytes.size(),
                          files[i].time, files[i].path.find('/') == std::string::npos});
  }
  tree.emptyFolders = emptyFolders;
  PlanOptions options;
  options.setupEntryName = "setup.exe";
  // 48 << 10 is 49152 bytes, 16 << 10 is 16384 and 64 << 10 is 65536.
  options.solidBlockSize = 48 << 10;
  options.solidFileLimit = 16 << 10;
  options.partSize = 64 << 10;
  PayloadPlan plan;
  PackageError error;
  EXPECT_TRUE(PlanPayload(tree, options, plan, error)) << WideToUtf8(error.detail);

  BuildRequest request;
  request.stubPath = (inputs / "stub.exe").wstring();
  WriteWholeFile(inputs / "stub.exe", MinimalPeImage());
  WriteWholeFile(inputs / "setup.exe", MinimalPeImage());
  request.entries.push_back({(inputs / "setup.exe").wstring(), "setup.exe"});
  for (const PackageInput& entry : plan.entries) request.entries.push_back(entry);
  request.treeFiles = tree.files;
  request.layout = plan.layout;
  // Entry 0 is setup.exe, pushed just above, so the planned source entries start at 1.
  request.firstSourceEntry = 1;
  request.packageName = "Planned";
  request.commandTemplate = "%CMDLINE%";
  KeyFileSigner signer = TestKeySigner();
  const std::wstring path = scratch.Path(name).wstring();
  BuildLayout built;
  EXPECT_TRUE(BuildPackageFile(request, signer, path, built, error)) << WideToUtf8(error.detail);
  return path;
}
