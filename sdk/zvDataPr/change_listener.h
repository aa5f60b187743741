// An element listener made from a function.
#pragma once

#include <functional>

#include "platform/kq/object.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv {

class ChangeListener final : public Object<ElementDataListener> {
 public:
  explicit ChangeListener(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

  void OnElementDataChanged(Cookie /*cookie*/) override { on_change_(); }

 private:
  const std::function<void()> on_change_;
};

}  // namespace zv
