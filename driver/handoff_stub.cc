#include "driver/handoff.h"

HandoffDecision HandOffToInstalledProduct(const std::wstring&, std::wstring&, std::wstring&,
                                          uint32_t&) {
  return HandoffDecision::Unchanged;
}
