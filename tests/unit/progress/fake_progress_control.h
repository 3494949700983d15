// A progress control that records what the bar asks of it, with the marquee style bit as its
// only state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "progress/progress_bar.h"

struct ControlLog {
  bool marqueeStyle = false;
  std::vector<std::string> calls;
};

class FakeProgressControl : public ProgressControl {
 public:
  explicit FakeProgressControl(ControlLog& log) : log_(log) {}
  bool HasMarqueeStyle() override { return log_.marqueeStyle; }
  void SetMarqueeStyle(bool on) override {
    log_.marqueeStyle = on;
    log_.calls.push_back(on ? "style+" : "style-");
  }
  void SetMarquee(bool on, uint32_t periodMs) override {
    log_.calls.push_back((on ? "marquee+" : "marquee-") + std::to_string(periodMs));
  }
  void SetRange(int32_t maximum) override { log_.calls.push_back("range" + std::to_string(maximum)); }
  void SetPosition(int32_t position) override {
    log_.calls.push_back("pos" + std::to_string(position));
  }

 private:
  ControlLog& log_;
};
