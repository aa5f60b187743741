#include "src/module/element_factory.h"

#include "src/module/catalogue_builder.h"

namespace zv {

void CreateElements(ServerComm& provider) {
  const CatalogueBuilder catalogue(provider);
  AddShownElements(catalogue);
  AddStatusElements(catalogue);
  AddSources(catalogue);
}

}  // namespace zv
