#include "platform/kq/module.h"

#include <map>

#include "platform/kq/lock_order.h"
#include "platform/kq/result.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {
namespace {

struct Substitutes {
  static Substitutes& Get() {
    static auto* substitutes = new Substitutes;
    return *substitutes;
  }

  ObjectCreator Find(const Text& file_name, const Guid& clsid) {
    const std::lock_guard lock(mutex);
    const auto found = creators.find({file_name, clsid});
    return found == creators.end() ? nullptr : found->second;
  }

  LeafMutex mutex{"the module's classes"};
  std::map<std::pair<Text, Guid>, ObjectCreator> creators;
};

}  // namespace

Result Module::Load(TextView path) {
  *this = {};
  os::Library library(path);
  if (!library) return rc::kPathNotFound;
  auto* get_factory = library.Find<GetFactoryFunction>("GetFactory");
  auto* get_object_count = library.Find<GetObjectCountFunction>("GetObjectCount");
  if (!get_factory || !get_object_count) {
    trace::Error("{} is not a module of the suite", path);
    return rc::kProcedureNotFound;
  }
  file_name_ = FileName(path);
  library_ = std::move(library);
  get_factory_ = get_factory;
  get_object_count_ = get_object_count;
  return rc::kOk;
}

Result Module::CreateObject(const Guid& clsid, const Guid& iid, void** out, IHost* host) const {
  if (!out || !loaded()) return rc::kInvalidArgument;
  *out = nullptr;
  if (const ObjectCreator creator = Substitutes::Get().Find(file_name_, clsid)) {
    return creator(iid, out);
  }
  IClassFactory* counted = nullptr;
  ZV_RETURN_IF_FAILED(get_factory_(clsid, &counted));
  const auto factory = Ref<IClassFactory>::Adopt(counted);
  if (const auto hosted = Query<IHostedClassFactory>(factory)) {
    return hosted->CreateInstanceWithHost(iid, out, host);
  }
  return factory->CreateInstance(iid, out);
}

ClassSubstitute::ClassSubstitute(TextView module_file_name, const Guid& clsid,
                                 ObjectCreator creator)
    : class_(module_file_name, clsid) {
  Substitutes& substitutes = Substitutes::Get();
  const std::lock_guard lock(substitutes.mutex);
  substitutes.creators[class_] = std::move(creator);
}

ClassSubstitute::~ClassSubstitute() {
  Substitutes& substitutes = Substitutes::Get();
  std::unique_lock lock(substitutes.mutex);
  const auto removed = substitutes.creators.extract(class_);
  lock.unlock();
}

}  // namespace zv
