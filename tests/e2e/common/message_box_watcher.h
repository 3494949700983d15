// Answers the bootstrapper's error report while a test runs: a thread polls for a message box
// with the given title (class "#32770") that belongs to this process or to one it started,
// reads its text and presses OK. Headless Wine would otherwise keep an unattended box open for
// ever; boxes of other processes (tests running side by side) are left alone.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(std::wstring title = L"Setup Selfextract");
  ~MessageBoxWatcher();  // stops the thread
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

  // The texts of the boxes answered so far, in order.
  std::vector<std::wstring> Texts() const;

 private:
  void Watch();

  const std::wstring title_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::wstring> texts_;
  std::thread thread_;
};

}  // namespace e2e
