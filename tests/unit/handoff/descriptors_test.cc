// The descriptor searches that recognise the suite's package, over real workspace folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handoff/handoff.h"
#include "unit/handoff/installed_product.h"

namespace {

TEST(HandoffDescriptorsTest, SearchesMatchByName) {
  const struct {
    std::vector<const wchar_t*> files;
    bool hasPart;
    const wchar_t* product;  // null: none found
  } cases[] = {
      {{}, false, nullptr},
      {{L"readme.txt", L"prod.zpv"}, false, nullptr},
      {{L"part-prg01.zpv"}, true, nullptr},
      {{L"prod-suite.zpv"}, false, L"prod-suite.zpv"},
      {{L"part-prg.zpv", L"prod-x.zpv"}, true, L"prod-x.zpv"},
  };
  for (const auto& c : cases) {
    handoff_test::ScopedFolder dir;
    for (const wchar_t* name : c.files) ASSERT_TRUE(dir.Touch(name));
    EXPECT_EQ(HasPartFile(dir.path()), c.hasPart);
    std::wstring name;
    EXPECT_EQ(FindProductDescriptor(dir.path(), &name), c.product != nullptr);
    if (c.product) {
      EXPECT_EQ(name, c.product);
    }
  }
}

}  // namespace
