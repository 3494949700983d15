/*
 * Works on entries named by one component under an already open folder handle. OpenRelative and
 * RenameRelative pass that folder as the root of the native create and rename calls and refuse
 * names over 0xFFFE bytes, and DosError turns a failing NTSTATUS into a Win32 code.
 * HandleAttributes asks an open handle, while AttributesByPath rebuilds the folder's full path
 * from its handle and queries the joined path.
 */
#include "io/relative_open_win.h"

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The native rename record (FILE_RENAME_INFORMATION), declared here because the headers of
// the toolchain lack it.
struct RenameInformation {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG fileNameLength;
  // The name runs on past this element into the buffer RenameRelative sizes for it; it is counted
  // by fileNameLength and not terminated.
  WCHAR fileName[1];
};

DWORD DosError(NTSTATUS status) {
  const DWORD error = RtlNtStatusToDosError(status);
  // A failing status is never passed on as success.
  return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

}  // namespace

HANDLE OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, DWORD* error,
                    PSECURITY_DESCRIPTOR security) {
  *error = ERROR_SUCCESS;
  // 0xFFFE is the largest even byte count the 16-bit length holds: 32,767 characters pass, 32,768
  // are refused.
  if (name.size() * sizeof(wchar_t) > 0xFFFE) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, security);
  IO_STATUS_BLOCK status = {};
  HANDLE handle = nullptr;
  const NTSTATUS result =
      NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr,
                   FILE_ATTRIBUTE_NORMAL, share, disposition,
                   options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // Only error statuses, which are negative, fail; warnings and informational statuses still
  // return the handle.
  if (result < 0) {
    *error = DosError(result);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

bool IsFolderComponent(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring::npos;
}

DWORD HandleAttributes(HANDLE handle) {
  FILE_BASIC_INFO info = {};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.FileAttributes;
}

DWORD AttributesByPath(HANDLE folder, const std::wstring& name) {
  std::vector<wchar_t> path(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED);
  // When the buffer is too small the call returns the size needed including the terminator, so it
  // is retried once with that room and the result is checked again.
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= path.size()) return INVALID_FILE_ATTRIBUTES;
  std::wstring full(path.data(), length);
  // A root path already ends in a backslash.
  if (full.back() != L'\\') full += L'\\';
  return GetFileAttributesW((full + name).c_str());
}

DWORD RenameRelative(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
  const size_t nameBytes = name.size() * sizeof(wchar_t);
  if (nameBytes > 0xFFFE) return ERROR_FILENAME_EXCED_RANGE;
  std::vector<uint8_t> buffer(sizeof(RenameInformation) + nameBytes);
  RenameInformation* info = reinterpret_cast<RenameInformation*>(buffer.data());
  info->replaceIfExists = replace ? TRUE : FALSE;
  info->rootDirectory = folder;
  info->fileNameLength = static_cast<ULONG>(nameBytes);
  // The characters fill fileName without a terminator; the zeroed vector leaves the one spare
  // element at 0.
  std::copy(name.begin(), name.end(), info->fileName);
  IO_STATUS_BLOCK status = {};
  const NTSTATUS result =
      NtSetInformationFile(file, &status, info, static_cast<ULONG>(buffer.size()),
                           FileRenameInformation);
  return result < 0 ? DosError(result) : ERROR_SUCCESS;
}
