// The test bridge's own dependency, loaded only when the bridge's folder is searched: it reads the
// answer a test asks for and keeps the bridge's call log, both beside the bridge.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Beside(const wchar_t* folder, const wchar_t* name) {
  return std::wstring(folder) + L"\\" + name;
}

}  // namespace

// "instlink.cfg" holds the result and, optionally, the status, both hexadecimal
// ("0", "1 2000000a"). Without the file the bridge returns 0 and leaves the status alone.
extern "C" BOOL WINAPI ProbeReadAnswer(const wchar_t* folder, DWORD* result, DWORD* status,
                                       BOOL* setStatus) {
  *result = 0;
  *setStatus = FALSE;
  FILE* file = _wfopen(Beside(folder, L"instlink.cfg").c_str(), L"r");
  if (file == nullptr) return FALSE;
  unsigned long r = 0, s = 0;
  const int fields = fscanf(file, "%lx %lx", &r, &s);
  fclose(file);
  if (fields >= 1) *result = r;
  if (fields == 2) {
    *status = s;
    *setStatus = TRUE;
  }
  return TRUE;
}

// Appends one line, UTF-8, to "instlink.log".
extern "C" void WINAPI ProbeAppendLog(const wchar_t* folder, const wchar_t* line) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, &text[0], bytes, nullptr, nullptr);
  text.back() = '\n';
  FILE* file = _wfopen(Beside(folder, L"instlink.log").c_str(), L"ab");
  if (file == nullptr) return;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}
