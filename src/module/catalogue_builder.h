// Turns rows of the catalogue into registered elements.
#pragma once

#include "src/engine/server_comm.h"

namespace zv {

class CatalogueBuilder {
 public:
  explicit CatalogueBuilder(ServerComm& provider) : provider_(provider) {}

  ServerComm& provider() const { return provider_; }

  // Lack of memory loses this one element, and the build goes on.
  template <class Element, class... Args>
  void Add(ElementDescriptor descriptor, const Args&... args) const {
    descriptor.provider = &provider_;
    Guarded([&] {
      provider_.RegisterElement(MakeRef<Element>(std::move(descriptor), args...),
                                /*add_to_map=*/true);
    });
  }

 private:
  ServerComm& provider_;
};

// The parts of the catalogue. An element reads the item of its source that has its own name.
void AddShownElements(const CatalogueBuilder& catalogue);
void AddStatusElements(const CatalogueBuilder& catalogue);
void AddSources(const CatalogueBuilder& catalogue);

}  // namespace zv
