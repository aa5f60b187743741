// fenmor.dll: a message centre that knows only how many entries each view has.
// Suite\MessageCentre: that number, under the view's GUID.
#include "sdk/suite/message_centre.h"

#include "platform/kq/class_factory.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

class MessageList final : public Object<IMessageList> {
 public:
  explicit MessageList(DWORD count) : count_(count) {}

  DWORD GetCount() override { return count_; }

 private:
  const DWORD count_;
};

class MessageCentre final : public Object<IMessageCentre> {
 public:
  HRESULT Prepare() override { return state_.Read(views_); }

  HRESULT RunQuery(const PropertyBag& query, Ref<IMessageList>& out) override {
    const Guid* view = query.Find<Guid>(kViewKey);
    if (!view) return E_INVALIDARG;
    return Guarded(E_OUTOFMEMORY, [&] {
      const DWORD* count = std::get_if<DWORD>(views_.Find(GuidToString(*view)));
      out = MakeRef<MessageList>(count ? *count : 0);
      return S_OK;
    });
  }

 private:
  State state_{u"MessageCentre"};
  os::KeyContents views_;
};

constexpr ClassEntry kClasses[] = {{kMessageCentreClass, MakeFactory<MessageCentre>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
