#include <windows.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/tool_platform.h"

namespace {

// Closes a handle on scope exit without touching the thread's last error.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) {
      const DWORD saved = GetLastError();
      CloseHandle(handle_);
      SetLastError(saved);
    }
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 22));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool WriteNewFile(const std::wstring& path, const std::string& bytes, DWORD disposition,
                  SECURITY_ATTRIBUTES* security, std::wstring& error) {
  bool written = false;
  {
    ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, security, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
      error = LastSystemErrorText();
      return false;
    }
    written = WriteAll(file.get(), bytes);
    if (!written) error = LastSystemErrorText();
  }
  if (!written) DeleteFileW(path.c_str());
  return written;
}

}  // namespace

bool ExaminePath(const std::wstring& path, PathFacts& facts) {
  facts = PathFacts();
  struct _stat64 info;
  if (_wstat64(path.c_str(), &info) != 0) return false;
  facts.exists = true;
  facts.isDirectory = (info.st_mode & _S_IFMT) == _S_IFDIR;
  facts.isRegularFile = (info.st_mode & _S_IFMT) == _S_IFREG;
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.modifiedSeconds = static_cast<int64_t>(info.st_mtime);
  return true;
}

std::wstring PathBaseName(const std::wstring& path) {
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) {
    trimmed.pop_back();
  }
  const size_t separator = trimmed.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? trimmed : trimmed.substr(separator + 1);
}

std::wstring PathJoin(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  return (last == L'\\' || last == L'/') ? folder + name : folder + L"\\" + name;
}

bool MakeFolders(const std::wstring& path) {
  for (size_t separator = path.find_first_of(L"\\/", 1);;
       separator = path.find_first_of(L"\\/", separator + 1)) {
    const std::wstring prefix = path.substr(0, separator);
    const bool isDrive = prefix.size() == 2 && prefix[1] == L':';
    if (!prefix.empty() && !isDrive && !CreateDirectoryW(prefix.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (separator == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WritePrivateFile(const std::wstring& path, const std::string& bytes, std::wstring& error) {
  // Protected DACL with one entry: full access for the file's owner, nobody else.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    error = LastSystemErrorText();
    return false;
  }
  SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
  const bool ok = WriteNewFile(path, bytes, CREATE_NEW, &security, error);
  LocalFree(descriptor);
  return ok;
}

bool WritePublicFile(const std::wstring& path, const std::string& bytes, std::wstring& error) {
  return WriteNewFile(path, bytes, CREATE_ALWAYS, nullptr, error);
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool ReadEnvironment(const wchar_t* name, std::wstring& value) {
  const wchar_t* text = _wgetenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

std::string NarrowPathForStreams(const std::wstring& path) {
  // The narrow stream constructors take the ANSI code page; a short 8.3 path avoids characters
  // that page lacks.
  std::wstring usable = path;
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  if (length > 0 && length < MAX_PATH) usable.assign(shortPath, length);
  const int size = WideCharToMultiByte(CP_ACP, 0, usable.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string narrow(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, usable.c_str(), -1, &narrow[0], size, nullptr, nullptr);
  return narrow;
}

std::wstring LastSystemErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message;
}
