// The source of the user's online account, as the service host knows it when the source starts.
#pragma once

#include "src/sources/source.h"

namespace zv {

class AggOnlineAccount final : public Source {
 public:
  using Source::Source;

 private:
  void Start() override;
};

}  // namespace zv
