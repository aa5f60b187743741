// The client of the suite's statistics service. It connects once and never again; after that any
// thread may call. A failure raises an error event, unless it is one that the service gives in its
// ordinary course.
#pragma once

#include "platform/kq/interface.h"
#include "sdk/suite/statistics.h"

namespace zv {

class IStatService : public IObject {
 public:
  static constexpr Guid kIid = "{110CC7C8-C807-4A82-8902-7BB7D02711D7}"_guid;

  // Until it has succeeded, every other operation gives E_FAIL.
  virtual HRESULT Connect() = 0;

  virtual HRESULT SubmitRecord(const Guid& category, const SystemTime& time, DWORD count,
                               DWORD detail) = 0;

  // The count of all time up to `time`, which the service may change.
  virtual HRESULT QueryRecord(const Guid& category, SystemTime& time, DWORD& count) = 0;
  virtual HRESULT QueryRecords(std::span<statistics::Record> records) = 0;

  // `count` is how many items were copied; with statistics::kMoreItems, how many there are.
  virtual HRESULT QueryCategoryItems(const Guid& category, std::span<statistics::Item> items,
                                     DWORD& count) = 0;

  virtual HRESULT SendSignal() = 0;
  virtual HRESULT SetCategoryValue(const Guid& category, DWORD value) = 0;
  virtual HRESULT GetCategoryValue(const Guid& category, DWORD& value) = 0;
  virtual HRESULT SetCategoryValues(const Guid& category, DWORD first, DWORD second) = 0;
  virtual HRESULT SetEnabled(bool enabled) = 0;
};

// The same operations under their second GUID.
class IStatServiceClient : public IStatService {
 public:
  using Extended = IStatService;
  static constexpr Guid kIid = "{7B3BFD64-011D-4392-A06B-88B94EB03547}"_guid;
};

// `host` may be null.
Ref<IStatServiceClient> CreateStatServiceClient(IHost* host);

}  // namespace zv
