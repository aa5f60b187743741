// brenta.dll: the pages of the firewall's rules.
#include "platform/kq/class_factory.h"
#include "sdk/suite/ui_modules.h"
#include "suite/common/announce.h"

namespace zv::suite {
namespace {

template <bool kUncommon>
class Rules final : public Object<IRulesUi> {
 public:
  void Show(WindowHandle parent, TextView caption, TextView /*heading*/,
            const ResourceFile* /*icons*/, DWORD /*icon*/, Page page) override {
    result_ = Announce(caption, kUncommon ? u" uncommon" : u"", u" rules: page ",
                       static_cast<DWORD>(page), u", over window ", parent);
  }

  HRESULT GetResult() override { return result_; }

 private:
  HRESULT result_ = E_UNEXPECTED;
};

constexpr ClassEntry kClasses[] = {
    {kRulesClass, MakeFactory<Rules<false>>},
    {kUncommonRulesClass, MakeFactory<Rules<true>>},
};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
