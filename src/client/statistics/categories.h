// The things that the statistics count, and where the user interface shows each.
#pragma once

#include "sdk/suite/statistics.h"
#include "src/common/zv_version.h"

namespace zv::statistics {

// The first four are the all-in-one product's.
enum class Section : DWORD {
  kPcSecurity = 0,
  kIdentity = 1,
  kBackup = 2,
  kTuneUp = 3,
  kComputer = 4,
  kNetwork = 5,
  kWeb = 6,
  kNoSection,
};

struct Place {
  Section section;
  DWORD rank;  // The lower comes first.
};

struct Category {
  // What shows the things behind the count.
  enum class Details {
    kNone,
    kView,       // The message centre's `view`.
    kRisksView,  // The first of its views of risks that has entries.
    kScanless,
  };

  Guid id;
  Period period;
  DWORD label;  // A language string with a placeholder for the count.
  Place in_all_in_one;
  Place in_others;
  Details details = Details::kNone;
  Guid view;
};

// Those that a product asks the service for, in the order of its request.
std::span<const Category> CategoriesOf(ProductType product);
std::span<const Category> AllCategories();

}  // namespace zv::statistics
