// The message shown when the installed product is busy updating.
#include <windows.h>

#include "handoff/handoff.h"

namespace {

void ShowMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style) {
  MessageBoxW(nullptr, text, caption, style);
}

}  // namespace

BusyNoticeHook& BusyNoticeSlot() {
  static BusyNoticeHook notice = ShowMessageBox;
  return notice;
}

void ShowBusyNotice(const wchar_t* text, const wchar_t* caption, uint32_t style) {
  BusyNoticeSlot()(text, caption, style);
}
