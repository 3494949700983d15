#include "tools/package/package_file.h"

#include "auth/auth.h"
#include "io/gen_file.h"
#include "tools/package/key_block_image.h"
#include "tools/package/result_text.h"
#include "tools/package/text_convert.h"

namespace {

class FileSink final : public PackageSink {
 public:
  explicit FileSink(CUFile& file) : file_(file) {}
  bool Write(const uint8_t* bytes, size_t length) override {
    uint32_t count = 0;
    return file_.Write(bytes, static_cast<uint32_t>(length), &count) && count == length;
  }

 private:
  CUFile& file_;
};

}  // namespace

bool BuildPackageFile(const BuildRequest& request, PackageSigner& signer, const std::wstring& path,
                      BuildLayout& layout, PackageError& error) {
  CUFile file;
  if (!file.Create(path.c_str())) {
    error = {PackageErrorKind::WriteFailed, L"'" + path + L"' cannot be created (error " +
                                                std::to_wstring(file.LastError()) + L")"};
    return false;
  }
  FileSink sink(file);
  const bool built = BuildPackage(request, signer, sink, layout, error);
  file.Close();
  // Closing flushes what the writes kept back, so a full disk may show only here.
  if (built && file.LastError() != 0) {
    error = {PackageErrorKind::WriteFailed, L"'" + path + L"' cannot be written (error " +
                                                std::to_wstring(file.LastError()) + L")"};
    return false;
  }
  return built;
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
  if (closing == AuthBlockKind::TextSignature) return true;
  const AuthClass authClass =
      closing == AuthBlockKind::TextDigest ? AuthClass::DigestClass : AuthClass::SignatureClass;
  const ResultCode verified = VerifyFileAuth(authClass, path.c_str(), &verifiedKey, keys);
  if (verified != kOk) {
    error = {PackageErrorKind::Rejected, L"the built package does not verify with its own keys "
                                         L"(result " + Utf8ToWide(DescribeResult(verified)) +
                                             L"); nothing was written"};
    return false;
  }
  return true;
}
