// Facts about the installed product, gathered once for the process's root. What cannot be found out
// stays empty or 0. Any thread may call.
#pragma once

#include "platform/kq/resource_file.h"

namespace zv {

enum class ProductType : DWORD { kUnknown = 0, kAntiVirus = 1, kSuite = 2, kAllInOne = 3 };

struct ProductInfo {
  ProductType type = ProductType::kUnknown;
  Text install_folder;
  std::optional<ResourceFile> brand_file;
  std::optional<ResourceFile> language_file;
  Text brand_name;
  Text language_text;
  Text product_code;
};

// Reads the facts anew. Everyone else wants EnsureProductInfo.
ProductInfo GatherProductInfo();
const ProductInfo& EnsureProductInfo();

inline bool IsSuiteProduct() { return EnsureProductInfo().type == ProductType::kSuite; }
inline bool IsAllInOneProduct() { return EnsureProductInfo().type == ProductType::kAllInOne; }

inline const Text& GetBrandName() { return EnsureProductInfo().brand_name; }
inline const Text& GetLanguageText() {
  return EnsureProductInfo().language_text;
}  // For web links.
inline const Text& GetProductCode() { return EnsureProductInfo().product_code; }

// Null when the file is missing.
inline const ResourceFile* GetBrandResources() {
  const std::optional<ResourceFile>& file = EnsureProductInfo().brand_file;
  return file ? &*file : nullptr;
}

std::optional<Text> LoadBrandString(DWORD id);

// Read on first need, and again for as long as the major number is 0.
Text GetVersionString();
DWORD GetMajorVersion();
DWORD GetMinorVersion();

}  // namespace zv
