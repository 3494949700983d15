// The bar object of the progress window. It keeps the bar's range and position in bytes and
// drives a progress control through the narrow ProgressControl interface, so the same logic
// runs against msctls_progress32 on Windows and against a recording fake in native tests.
#pragma once
#include <cstdint>
#include <memory>

// The operations a bar needs from its control. Any call may reach a control whose window is
// already gone; implementations must make that harmless.
class ProgressControl {
 public:
  virtual ~ProgressControl() = default;
  virtual bool HasMarqueeStyle() = 0;
  virtual void SetMarqueeStyle(bool on) = 0;
  virtual void SetMarquee(bool on, uint32_t periodMs) = 0;  // PBM_SETMARQUEE
  virtual void SetRange(int32_t maximum) = 0;               // PBM_SETRANGE32 0..maximum
  virtual void SetPosition(int32_t position) = 0;           // PBM_SETPOS
};

class CProgressBar {
 public:
  static constexpr uint32_t kMarqueeRunning = 0x1000;

  // Owns the control adapter, never the control's window.
  explicit CProgressBar(std::unique_ptr<ProgressControl> control);
  virtual ~CProgressBar();
  CProgressBar(const CProgressBar&) = delete;
  CProgressBar& operator=(const CProgressBar&) = delete;

  // Turns the marquee on (style bit and animation) unless the control already has the style.
  void StartMarquee(uint32_t periodMs);
  // Turns the marquee off unless the control already lacks the style.
  void StopMarquee();
  // Range 0..total, marquee off, position 0.
  void SetTotal(int32_t total);
  // Marquee off, position moved by `delta` bytes. The position saturates at the limits of a
  // signed 32-bit number instead of wrapping.
  void Advance(int32_t delta);

  uint32_t flags() const { return flags_; }
  int32_t position() const { return position_; }
  int32_t maximum() const { return maximum_; }

 private:
  std::unique_ptr<ProgressControl> control_;
  uint32_t flags_ = 0;
  int32_t position_ = 0;
  int32_t maximum_ = 100;
};
