// A package built into a file and checked there as the installer will check itself. The file is
// meant to be a partial one beside the output: on failure it holds whatever was written, and the
// caller removes it.
#pragma once
#include <memory>
#include <string>

#include "auth/dsa_keys.h"
#include "io/folder.h"
#include "tools/package/interrupt.h"
#include "tools/package/package_builder.h"
#include "tools/package/package_error.h"

// BuildPackage into the file at `path`, created (or emptied) first. WriteFailed when it cannot be
// created or written.
bool BuildPackageFile(const BuildRequest& request, PackageSigner& signer, const std::wstring& path,
                      BuildLayout& layout, PackageError& error);

// Checks the package at `path`, closed by a block of kind `closing`, with the keys stamped into
// its own stub (received in `keys`): the closing block must verify, except a text signature,
// which the bootstrapper refuses and so is not checked. `verifiedKey` receives the key that
// verified a signature (-1 otherwise). Rejected when the keys cannot be read back or the block
// does not verify.
bool VerifyBuiltPackage(const std::wstring& path, AuthBlockKind closing, DsaKeySet& keys,
                        int& verifiedKey, PackageError& error);

// The file a package is built into beside its output ("OUTPUT.partial"), so that the output
// gets a package only once every step has succeeded. Created new in the held output folder,
// never through a link: anything already under the name is refused and left alone. Removed
// when the owner goes (and on an interrupt), unless Publish moved it over the output.
class PartialPackage {
 public:
  explicit PartialPackage(const std::wstring& output);
  ~PartialPackage();
  PartialPackage(const PartialPackage&) = delete;
  PartialPackage& operator=(const PartialPackage&) = delete;

  static constexpr wchar_t kSuffix[] = L".partial";

  const std::wstring& Path() const { return path_; }
  // Creates the file and builds the package into it (BuildPackageFile). WriteFailed when it
  // cannot be created (a file, folder or link under the name: remove it) or written.
  bool Build(const BuildRequest& request, PackageSigner& signer, BuildLayout& layout,
             PackageError& error);
  // Moves the file over the output, replacing it. WriteFailed when it cannot.
  bool Publish(PackageError& error);
  // Removes the file now when this created it (and it is still here).
  void Remove();

 private:
  std::wstring output_;
  std::wstring folderPath_;
  std::wstring name_;
  std::wstring path_;
  CFolder folder_;
  bool created_ = false;
  std::unique_ptr<ScopedInterruptCleanup> interruptCleanup_;
};
