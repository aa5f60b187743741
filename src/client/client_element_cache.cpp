#include "src/client/client_element_cache.h"

#include "platform/kq/module_manager.h"
#include "platform/kq/result.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/channel.h"
#include "src/client/ipc_connection.h"
#include "src/common/current_user.h"
#include "src/common/polling.h"

namespace zv {
namespace {

constexpr Duration kRetryStep = 1000ms;

}  // namespace

HRESULT ClientElementCache::GetElementsWait(const DWORD* ids, DWORD count, Ref<IElementData>* out,
                                            Duration timeout, const os::Event* abort) {
  HRESULT result = E_FAIL;
  const auto read = [&] { return Succeeded(result = GetElements(ids, count, out)); };
  if (!read()) Poll(kRetryStep, timeout, abort, read);
  return result;
}

HRESULT ClientElementCache::GetElements(const DWORD* ids, DWORD count, Ref<IElementData>* out) {
  if (shut_down_) return E_FAIL;
  const bool valid = ids && out && count > 0 && count <= kMaxElementsPerRead;
  if (valid && FindElements({ids, count}, out)) return S_OK;

  return Guarded(E_OUTOFMEMORY, [&] {
    const Ref<IIpcConnection> connection = GetIpcConnectionSingleton(&GetModuleManager());
    if (!connection) return WhyUnreachable();
    ZV_RETURN_IF_FAILED(Connect(*connection));
    if (!valid) return E_POINTER;

    Found found;
    const HRESULT fetched = FetchElements({ids, count}, connection, found);
    for (DWORD i = 0; i < count; ++i) out[i] = found.at(ids[i]);
    return fetched;
  });
}

// Touches `out` only when every element is there.
bool ClientElementCache::FindElements(std::span<const DWORD> ids, Ref<IElementData>* out) const {
  const std::shared_lock lock(map_mutex_);
  if (!std::ranges::all_of(ids, [&](DWORD id) { return elements_.contains(id); })) return false;
  for (const DWORD id : ids) *out++ = elements_.find(id)->second;
  return true;
}

HRESULT ClientElementCache::Connect(IIpcConnection& connection) {
  if (connected_) return S_OK;
  const std::lock_guard lock(connect_mutex_);
  if (connected_) return S_OK;
  OptionalBag reply;
  const HRESULT called = connection.Call(channel::GetElementDirectoryRequest, std::nullopt, reply);
  if (Failed(called)) return called;
  if (!reply) return E_FAIL;
  directory_ = std::move(*reply);
  connected_ = true;
  return called;
}

// Nothing for an id that is switched off or that nobody serves.
std::optional<TextView> ClientElementCache::ProviderOf(DWORD id) const {
  if (id < channel::kFirstRegisteredId) {
    if (id == 0 || directory_.Contains(id)) return std::nullopt;
    return channel::kServiceProvider;
  }
  const Text* name = directory_.Find<Text>(id);
  if (!name || name->empty() || *name == u"0" || *name == u"1") return std::nullopt;
  return *name;
}

// Gives `found` an entry for every id. The first group that fails decides the result.
HRESULT ClientElementCache::FetchElements(std::span<const DWORD> ids,
                                          const Ref<IIpcConnection>& connection, Found& found) {
  std::map<TextView, std::vector<DWORD>> groups;
  found.reserve(ids.size());
  for (const DWORD id : ids) {
    const auto [entry, is_new] = found.try_emplace(id);
    if (!is_new || FindElements({&id, 1}, &entry->second)) continue;
    if (const auto provider = ProviderOf(id)) groups[*provider].push_back(id);
  }

  HRESULT result = S_OK;
  for (const auto& group : groups) {
    const HRESULT read = Guarded(E_OUTOFMEMORY, [&] {
      return group.first == channel::kServiceProvider
                 ? RequestServiceElements(group.second, connection, found)
                 : RequestProviderElements(group.first, group.second, found);
    });
    if (Failed(read) && Succeeded(result)) result = read;
  }
  return result;
}

HRESULT ClientElementCache::RequestServiceElements(std::span<const DWORD> ids,
                                                   const Ref<IIpcConnection>& connection,
                                                   Found& found) {
  PropertyBag request{{channel::kUserClassKey, GetUserClass()}};
  request.Reserve(ids.size() + 1);
  for (const DWORD id : ids) request.SetDword(id, id);
  OptionalBag reply;
  ZV_RETURN_IF_FAILED(connection->Call(channel::GetElementsRequest, request, reply));
  if (!reply) return S_OK;

  const std::lock_guard lock(map_mutex_);
  if (shut_down_) return E_FAIL;
  // One reading of the path tokens serves every element of the reply.
  PathTokens tokens;
  for (const auto& [id, value] : reply->entries()) {
    const auto* data = value.As<PropertyBag>();
    if (!data) continue;
    // When another thread has been quicker, its element stays.
    const auto cached = elements_.find(id);
    found[id] =
        cached != elements_.end() ? cached->second : CreateServiceElement(id, *data, tokens);
    if (!connection_) connection_ = connection;
  }
  return S_OK;
}

Ref<ElementBase> ClientElementCache::CreateServiceElement(DWORD id, const PropertyBag& data,
                                                          PathTokens& tokens) {
  return Guarded(nullptr, [&]() -> Ref<ElementBase> {
    Ref<ElementBase> element = make_element_(id, data, tokens);
    if (Failed(element->Initialize())) return nullptr;
    element->AttachHost(GetHost());
    elements_.emplace(id, element);
    if (Failed(element->SubscribeToService())) trace::Error("element {} will miss its changes", id);
    return element;
  });
}

// Their elements are not kept here: that module's own cache answers the next read.
HRESULT ClientElementCache::RequestProviderElements(TextView name, std::span<const DWORD> ids,
                                                    Found& found) {
  std::unique_lock lock(providers_mutex_);
  Ref<IDataProvider>& provider = providers_[Text(name)];
  if (!provider) {
    const Result created = GetModuleManager().CreateObject(name, kDataProviderClass, provider);
    if (!provider) return Failed(created) ? ResultToHResult(created) : E_POINTER;
  }
  lock.unlock();

  std::vector<Ref<IElementData>> elements(ids.size());
  const HRESULT read = provider->GetElements(ids.data(), ids.size(), elements.data());
  if (Failed(read)) return read;
  for (std::size_t i = 0; i < ids.size(); ++i) found[ids[i]] = std::move(elements[i]);
  return read;
}

// Outside the map lock: an unsubscription waits for a delivery under way, whose listeners may read
// elements.
void ClientElementCache::Withdraw() {
  std::vector<Ref<ElementBase>> elements;
  {
    const std::lock_guard lock(map_mutex_);
    if (shut_down_.exchange(true)) return;
    elements.reserve(elements_.size());
    for (const auto& [id, element] : elements_) elements.push_back(element);
  }
  for (const auto& element : elements) {
    if (Failed(element->UnsubscribeFromService())) {
      trace::Error("element {} was not subscribed", element->id());
    }
  }
}

void ClientElementCache::Shutdown() {
  Withdraw();
  // Released after the lock: ending the connection waits for a listener, which may be reading.
  Ref<IIpcConnection> connection;
  decltype(elements_) elements;
  std::unique_lock lock(map_mutex_);
  elements.swap(elements_);
  connection = std::move(connection_);
  lock.unlock();
  for (const auto& [id, element] : elements) element->Close();
}

}  // namespace zv
