// A reply of an online service, through both feed formats.
#include "src/widgets/ti_xml_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  zv::TiXMLHelper::ParseActivityResponse(reply);
  zv::TiXMLHelper::ParseAccountSummary(reply);
  return 0;
}
