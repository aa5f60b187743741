// Intrusion prevention and browser protection. The interface object reads and changes their
// properties; each change comes back as a global event.
#pragma once

#include "platform/kq/interface.h"

namespace zv::ids {

// Each names a module that has the interface object. The first is the newer one, where it exists.
inline constexpr TextView kDefinitionsModuleToken = u"%IDSDefsInterfaceDll%";
inline constexpr TextView kFrameworkModuleToken = u"%IDSFrameworkInterfaceDll%";

inline constexpr Guid kInterfaceClass = "{50715376-7A55-44AE-8656-17B845324AB0}"_guid;

enum class Property : DWORD { kSubmission = 6, kBrowserIE = 10, kBrowserFF = 12, kEnabled = 13 };

inline constexpr Result kNoValueYet = rc::FromBits(0x8001020D);

// It has no GUID of its own: it is the object's main interface. Results are the object model's.
class IInterface : public IObject {
 public:
  static constexpr Guid kIid = kNullGuid;

  virtual Result GetProperty(Property property, DWORD& value) = 0;
  virtual Result SetProperty(Property property, DWORD value) = 0;
  virtual bool IsReady() = 0;
};

// The global events. Each has a bool under kOnKey.
inline constexpr Guid kStateEvent = "{17F67000-7E39-4BAF-87BA-CB7D9EC7EFC8}"_guid;
inline constexpr Guid kBrowserIEEvent = "{17F67001-7E39-4BAF-87BA-CB7D9EC7EFC8}"_guid;
inline constexpr Guid kBrowserFFEvent = "{17F67002-7E39-4BAF-87BA-CB7D9EC7EFC8}"_guid;
inline constexpr Guid kSecondStateEvent = "{17F67003-7E39-4BAF-87BA-CB7D9EC7EFC8}"_guid;
inline constexpr DWORD kOnKey = 256;

// The IService that sends them.
inline constexpr TextView kServiceModule = u"zvIPS.dll";
inline constexpr Guid kServiceClass = "{C7149B3E-05AF-4E62-9D80-7B2F6A31E5DC}"_guid;

}  // namespace zv::ids
