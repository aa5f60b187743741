// A loaded module of the suite: a file that exports GetFactory and GetObjectCount.
#pragma once

#include <functional>

#include "platform/kq/interface.h"
#include "platform/os/library.h"

namespace zv {

class Module {
 public:
  // rc::kPathNotFound when the file does not load, rc::kProcedureNotFound when an export is
  // missing.
  Result Load(TextView path);

  bool loaded() const { return get_factory_ != nullptr; }

  // The new object gets `host` when its factory takes one.
  Result CreateObject(const Guid& clsid, const Guid& iid, void** out, IHost* host = nullptr) const;

  std::int32_t ObjectCount() const { return loaded() ? get_object_count_() : 0; }

 private:
  os::Library library_;
  Text file_name_;
  GetFactoryFunction* get_factory_ = nullptr;
  GetObjectCountFunction* get_object_count_ = nullptr;
};

using ObjectCreator = std::function<Result(const Guid& iid, void** out)>;

// While it lives, `creator` makes the objects of one class of one module, in this process. It is
// how a test puts an object of its own, or a refusal, in a sibling's place.
class ClassSubstitute {
 public:
  ClassSubstitute(TextView module_file_name, const Guid& clsid, ObjectCreator creator);
  ~ClassSubstitute();
  ClassSubstitute(const ClassSubstitute&) = delete;
  ClassSubstitute& operator=(const ClassSubstitute&) = delete;

 private:
  std::pair<Text, Guid> class_;
};

// A creator that hands out the one object every time.
template <class T>
ObjectCreator HandOut(Ref<T> object) {
  return [object = std::move(object)](const Guid& iid, void** out) {
    return object->QueryInterface(iid, out);
  };
}

}  // namespace zv
