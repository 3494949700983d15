#include "progress/progress_control_win.h"

#include <commctrl.h>

#include <new>

namespace {

class Win32ProgressControl final : public ProgressControl {
 public:
  explicit Win32ProgressControl(HWND control) : control_(control) {}

  bool HasMarqueeStyle() override {
    return (GetWindowLongW(control_, GWL_STYLE) & PBS_MARQUEE) != 0;
  }

  void SetMarqueeStyle(bool on) override {
    const LONG style = GetWindowLongW(control_, GWL_STYLE);
    SetWindowLongW(control_, GWL_STYLE, on ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
  }

  void SetMarquee(bool on, uint32_t periodMs) override {
    SendMessageW(control_, PBM_SETMARQUEE, on ? TRUE : FALSE, static_cast<LPARAM>(periodMs));
  }

  void SetRange(int32_t maximum) override {
    SendMessageW(control_, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
  }

  void SetPosition(int32_t position) override {
    SendMessageW(control_, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(position)), 0);
  }

 private:
  HWND control_;
};

}  // namespace

std::unique_ptr<ProgressControl> MakeProgressControl(HWND control) {
  return std::unique_ptr<ProgressControl>(new (std::nothrow) Win32ProgressControl(control));
}
