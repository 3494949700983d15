#include "e2e/common/message_box_watcher.h"

#include <windows.h>

namespace e2e {

MessageBoxWatcher::MessageBoxWatcher(std::wstring title)
    : title_(std::move(title)), thread_([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
  stop_ = true;
  thread_.join();
}

std::vector<std::wstring> MessageBoxWatcher::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

void MessageBoxWatcher::Watch() {
  while (!stop_) {
    HWND box = FindWindowW(L"#32770", title_.c_str());
    if (box == nullptr) {
      Sleep(50);
      continue;
    }
    Sleep(100);  // let the box finish laying out its text
    std::wstring text(32768, L'\0');
    // 0xFFFF is the id of the message box's text control.
    text.resize(GetDlgItemTextW(box, 0xFFFF, &text[0], static_cast<int>(text.size())));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      texts_.push_back(text);
    }
    // WM_COMMAND IDOK makes MessageBoxW return IDOK; WM_CLOSE would give IDCANCEL under Wine.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
  }
}

}  // namespace e2e
