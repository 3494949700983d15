/*
 * Writes a built package into a file and checks it the way the installer would. BuildPackageFile
 * and PartialPackage::Build both open a file and pass it to BuildInto, which streams
 * BuildPackage's output through a FileSink and then closes the file. PartialPackage creates its
 * file new inside a held output folder and registers it for removal on an interrupt. That file is
 * then either moved over the output by Publish or deleted by Remove or the destructor.
 * VerifyBuiltPackage reads the keys back from the written stub and verifies the closing block
 * against them.
 */
#include "tools/package/package_file.h"

#include "auth/auth.h"
#include "io/gen_file.h"
#include "tools/package/key_block_image.h"
#include "tools/package/result_text.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

class FileSink final : public PackageSink {
 public:
  explicit FileSink(CUFile& file) : file_(file) {}
  bool Write(const uint8_t* bytes, size_t length) override {
    uint32_t count = 0;
    // A write counts only if every byte went out, so a short write fails the build.
    return file_.Write(bytes, static_cast<uint32_t>(length), &count) && count == length;
  }

 private:
  CUFile& file_;
};

// Builds into the open `file` (named `path` in messages) and closes it.
bool BuildInto(CUFile& file, const BuildRequest& request, PackageSigner& signer,
               const std::wstring& path, BuildLayout& layout, PackageError& error) {
  FileSink sink(file);
  const bool built = BuildPackage(request, signer, sink, layout, error);
  file.Close();
  // Closing flushes what the writes kept back, so a full disk may show only here.
  if (built && file.LastError() != 0) {
    error = {PackageErrorKind::WriteFailed, L"'" + path + L"' cannot be written: " +
                                                SystemErrorText(file.LastError())};
    return false;
  }
  return built;
}

}  // namespace

bool BuildPackageFile(const BuildRequest& request, PackageSigner& signer, const std::wstring& path,
                      BuildLayout& layout, PackageError& error) {
  CUFile file;
  if (!file.Create(path.c_str())) {
    error = {PackageErrorKind::WriteFailed, L"'" + path + L"' cannot be created: " +
                                                SystemErrorText(file.LastError())};
    return false;
  }
  return BuildInto(file, request, signer, path, layout, error);
}

PartialPackage::PartialPackage(const std::wstring& output)
    : output_(output), name_(PathBaseName(output) + kSuffix), path_(output + kSuffix) {
  // The folder path is the output minus its base name, trailing separator included: "out/pkg.exe"
  // gives "out/" and the file "pkg.exe.partial". A bare "pkg.exe" gives an empty folder path,
  // which becomes ".".
  folderPath_ = output.substr(0, output.size() - PathBaseName(output).size());
  if (folderPath_.empty()) folderPath_ = L".";
}

PartialPackage::~PartialPackage() { Remove(); }

void PartialPackage::Remove() {
  // Only a file this object created is deleted, so anything else found under the name is left
  // alone. Clearing the flag makes a second call do nothing.
  if (created_) folder_.DeleteChildFile(name_);
  created_ = false;
  interruptCleanup_.reset();
}

bool PartialPackage::Build(const BuildRequest& request, PackageSigner& signer,
                           BuildLayout& layout, PackageError& error) {
  // The folder is held once and reused by later calls.
  if (!folder_.IsHeld() && !folder_.Hold(folderPath_.c_str())) {
    error = {PackageErrorKind::WriteFailed, L"folder '" + folderPath_ + L"' cannot be opened: " +
                                                Utf8ToWide(DescribeResult(folder_.LastError()))};
    return false;
  }
  CUFile file;
  if (!folder_.CreateNewChildFile(name_, file, false)) {
    error = {PackageErrorKind::WriteFailed,
             L"'" + path_ + L"' cannot be created: " +
                 (folder_.LastError() == 183
                      ? std::wstring(L"something is in the way (a file, a folder or a link, "
                                     L"perhaps left by a build that was killed); remove it")
                      : Utf8ToWide(DescribeResult(folder_.LastError())))};
    return false;
  }
  // Set before building, so a build that fails partway leaves a file the destructor removes.
  created_ = true;
  interruptCleanup_ = std::make_unique<ScopedInterruptCleanup>(path_);
  return BuildInto(file, request, signer, path_, layout, error);
}

bool PartialPackage::Publish(PackageError& error) {
  if (!ReplaceFileWith(path_, output_)) {
    error = {PackageErrorKind::WriteFailed,
             L"'" + output_ + L"' cannot be replaced: " + LastSystemErrorText()};
    return false;
  }
  // The partial name no longer refers to this object's file, so neither the destructor nor an
  // interrupt deletes anything under it afterwards.
  created_ = false;
  interruptCleanup_.reset();
  return true;
}

bool VerifyBuiltPackage(const std::wstring& path, AuthBlockKind closing, DsaKeySet& keys,
                        int& verifiedKey, PackageError& error) {
  verifiedKey = -1;
  std::wstring reason;
  if (!ReadInstallerKeySet(path, keys, reason)) {
    error = {PackageErrorKind::Rejected, L"the built package's keys cannot be read back: it " +
                                             reason + L"; nothing was written"};
    return false;
  }
  // The keys are still read back and returned, while verifiedKey stays -1.
  if (closing == AuthBlockKind::TextSignature) return true;
  const AuthClass authClass =
      closing == AuthBlockKind::TextDigest ? AuthClass::DigestClass : AuthClass::SignatureClass;
  const ResultCode verified = VerifyFileAuth(authClass, path.c_str(), &verifiedKey, keys);
  if (verified != kOk) {
    error = {PackageErrorKind::Rejected, L"the built package does not verify with its own keys "
                                         L"(" + Utf8ToWide(DescribeResult(verified)) +
                                             L"); nothing was written"};
    return false;
  }
  return true;
}
